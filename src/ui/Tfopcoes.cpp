#include "ui/Tfopcoes.h"

#include "rules/Cp1252.h"
#include "ui/MessageBoxes.h"
#include "ui/OptionsActions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnivelo::ui {

QPointer<Tfopcoes> Tfopcoes::s_instance;

namespace {

const QString kCaption = QStringLiteral("Tarnivelo");

QSpinBox* spin(const char* name, int minimum, int maximum)
{
    auto* box = new QSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    // Text that is no number falls back to the minimum rather than to the last good value.
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return box;
}

QLineEdit* edit(const char* name)
{
    auto* line = new QLineEdit;
    line->setObjectName(QString::fromLatin1(name));
    return line;
}

QCheckBox* check(const char* name, const QString& caption)
{
    auto* box = new QCheckBox(caption);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QLabel* buddy(const QString& caption, QWidget* field)
{
    auto* label = new QLabel(caption);
    label->setBuddy(field);
    return label;
}

QPushButton* button(const char* name, const QString& caption)
{
    auto* push = new QPushButton(caption);
    push->setObjectName(QString::fromLatin1(name));
    push->setAutoDefault(false);
    return push;
}

QLabel* status(const char* name)
{
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The text of the entry to run: what follows the first "?", or all of it.
QString commandOf(const QString& entry)
{
    const int mark = entry.indexOf(QLatin1Char('?'));
    return mark < 0 ? entry : entry.mid(mark + 1);
}

} // namespace

Tfopcoes::Tfopcoes(OptionsActions& actions, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_actions(actions), m_boxes(boxes)
{
    setObjectName(QStringLiteral("fopcoes"));
    setWindowTitle(QStringLiteral("Tarnivelo - Opções"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_chooseProgram = [this] {
        QFileDialog dialog(this, QStringLiteral("Ficheiro a executar"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        // Programs carry no extension here, so there is one filter: every file.
        dialog.setNameFilter(QStringLiteral("* (*)"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };

    m_tree = new QTreeWidget;
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(19);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    const QStringList captions = PageCaptions();
    QWidget* pages[] = {makeGeral(),     makeTarifario(), makeTrafego(),  makeExcepcoes(), makeMedidor(), makeHint(),
                        makeInterface(), makeRelogio(),   makeAutoExec(), makeHttp(),      makeDynDns()};
    for (int index = 0; index < captions.size(); ++index) {
        pages[index]->setProperty("caption", captions[index].trimmed());
        m_pages->addWidget(pages[index]);
    }

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_bok = new QPushButton(QStringLiteral("&OK"));
    m_bok->setObjectName(QStringLiteral("bok"));
    m_bok->setDefault(true);
    m_bcancelar = new QPushButton(QStringLiteral("&Cancelar"));
    m_bcancelar->setObjectName(QStringLiteral("bcancelar"));
    m_bcancelar->setAutoDefault(false);
    m_baplicar = new QPushButton(QStringLiteral("&Aplicar"));
    m_baplicar->setObjectName(QStringLiteral("baplicar"));
    m_baplicar->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(m_tree);
    top->addWidget(m_pages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_bok);
    buttons->addWidget(m_bcancelar);
    buttons->addWidget(m_baplicar);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top, 1);
    layout->addWidget(line);
    layout->addLayout(buttons);

    buildTree();
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &Tfopcoes::TreeView1Change);
    connect(m_bok, &QPushButton::clicked, this, &Tfopcoes::bokClick);
    connect(m_bcancelar, &QPushButton::clicked, this, &Tfopcoes::reject);
    connect(m_baplicar, &QPushButton::clicked, this, &Tfopcoes::baplicarClick);
    connectChanges();

    setFixedSize(layout->sizeHint().expandedTo(QSize(450, 270)));
    FormShow();
}

Tfopcoes::~Tfopcoes() = default;

Tfopcoes* Tfopcoes::Open(OptionsActions& actions, MessageBoxes& boxes)
{
    if (s_instance) {
        s_instance->setWindowState(s_instance->windowState() & ~Qt::WindowMinimized);
        s_instance->show();
        s_instance->raise();
        s_instance->activateWindow();
        return s_instance;
    }
    s_instance = new Tfopcoes(actions, boxes);
    s_instance->show();
    s_instance->activateWindow();
    return s_instance;
}

Tfopcoes* Tfopcoes::Instance()
{
    return s_instance;
}

QStringList Tfopcoes::PageCaptions()
{
    return {QStringLiteral("Geral"),
            QStringLiteral("Tarifário ao tempo"),
            QStringLiteral("Tráfego"),
            QStringLiteral(" Excepções"),
            QStringLiteral("Medidor de velocidade"),
            QStringLiteral("Hint e Mini-visualizador"),
            QStringLiteral("Interface"),
            QStringLiteral("Acertar relógio"),
            QStringLiteral("Auto-executar"),
            QStringLiteral("Servidor HTTP"),
            QStringLiteral("Dynamic DNS")};
}

QStringList Tfopcoes::TimeServers()
{
    return {QStringLiteral("pool.ntp.org"),    QStringLiteral("europe.pool.ntp.org"),
            QStringLiteral("pt.pool.ntp.org"), QStringLiteral("0.pool.ntp.org"),
            QStringLiteral("time.google.com"), QStringLiteral("time.cloudflare.com"),
            QStringLiteral("time.nist.gov"),   QStringLiteral("ntp.ubuntu.com")};
}

void Tfopcoes::buildTree()
{
    QTreeWidgetItem* last = nullptr;
    for (const QString& caption : PageCaptions()) {
        if (caption.startsWith(QLatin1Char(' ')) && last) {
            new QTreeWidgetItem(last, {caption.trimmed()});
        } else {
            last = new QTreeWidgetItem(m_tree, {caption.trimmed()});
        }
    }
    m_tree->expandAll();
    // Wide enough for every caption in the desktop's font.
    int widest = 0;
    for (const QString& caption : PageCaptions()) {
        const int depth = caption.startsWith(QLatin1Char(' ')) ? 2 : 1;
        widest = std::max(widest,
                          m_tree->fontMetrics().horizontalAdvance(caption.trimmed()) + depth * m_tree->indentation());
    }
    m_tree->setFixedWidth(std::max(157, widest + 2 * m_tree->frameWidth() + 8));
}

QWidget* Tfopcoes::makeGeral()
{
    auto* page = new QWidget;
    m_cbautoresetot = check("cbautoresetot", QStringLiteral("Au&tomaticamente no dia:"));
    m_ediareset = spin("ediareset", 1, 28);
    auto* bresetagora = button("bresetagora", QStringLiteral("&Reinicializar agora"));
    auto* reset = new QGroupBox(QStringLiteral("Reinicializar totais:"));
    auto* resetLayout = new QGridLayout(reset);
    resetLayout->addWidget(m_cbautoresetot, 0, 0);
    resetLayout->addWidget(m_ediareset, 0, 1);
    resetLayout->addWidget(bresetagora, 1, 0, 1, 2, Qt::AlignLeft);
    resetLayout->setColumnStretch(2, 1);

    m_cbverifactauto = check("cbverifactauto", QStringLiteral("A&utomaticamente"));
    auto* bverif = button("bverif", QStringLiteral("&Verificar agora"));
    auto* update = new QGroupBox(QStringLiteral("Verificar se existem actualizações:"));
    auto* updateLayout = new QVBoxLayout(update);
    updateLayout->addWidget(m_cbverifactauto);
    updateLayout->addWidget(bverif, 0, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(reset);
    layout->addWidget(update);
    layout->addStretch(1);
    connect(m_cbautoresetot, &QCheckBox::clicked, this, &Tfopcoes::cbautoresetotClick);
    connect(bresetagora, &QPushButton::clicked, this, &Tfopcoes::bresetagoraClick);
    connect(bverif, &QPushButton::clicked, this, &Tfopcoes::bverifClick);
    return page;
}

QWidget* Tfopcoes::makeTarifario()
{
    auto* page = new QWidget;
    m_eppmn = edit("eppmn");
    m_eppme = edit("eppme");
    auto* prices = new QGroupBox(QStringLiteral("Preço por minuto:"));
    auto* pricesLayout = new QGridLayout(prices);
    pricesLayout->addWidget(buddy(QStringLiteral("Período &normal:"), m_eppmn), 0, 0);
    pricesLayout->addWidget(m_eppmn, 0, 1);
    pricesLayout->addWidget(new QLabel(QStringLiteral("€")), 0, 2);
    pricesLayout->addWidget(buddy(QStringLiteral("Período &económico:"), m_eppme), 1, 0);
    pricesLayout->addWidget(m_eppme, 1, 1);
    pricesLayout->addWidget(new QLabel(QStringLiteral("€")), 1, 2);

    m_ehipeco = spin("ehipeco", 0, 23);
    m_ehfpeco = spin("ehfpeco", 0, 23);
    auto* economic = new QGroupBox(QStringLiteral("Período económico:"));
    auto* economicLayout = new QHBoxLayout(economic);
    economicLayout->addWidget(buddy(QStringLiteral("&Início:"), m_ehipeco));
    economicLayout->addWidget(m_ehipeco);
    economicLayout->addWidget(new QLabel(QStringLiteral("h ")));
    economicLayout->addWidget(buddy(QStringLiteral("&Fim:"), m_ehfpeco));
    economicLayout->addWidget(m_ehfpeco);
    economicLayout->addWidget(new QLabel(QStringLiteral("h ")));
    economicLayout->addStretch(1);

    m_etempini = spin("etempini", 0, 999);
    m_ecustini = edit("ecustini");
    auto* initial = new QGroupBox(QStringLiteral("Período inicial:"));
    auto* initialLayout = new QGridLayout(initial);
    initialLayout->addWidget(buddy(QStringLiteral("&Tempo:"), m_etempini), 0, 0);
    initialLayout->addWidget(m_etempini, 0, 1);
    initialLayout->addWidget(new QLabel(QStringLiteral("seg.")), 0, 2);
    initialLayout->addWidget(buddy(QStringLiteral("C&usto:"), m_ecustini), 1, 0);
    initialLayout->addWidget(m_ecustini, 1, 1);
    initialLayout->addWidget(new QLabel(QStringLiteral("€")), 1, 2);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(prices);
    layout->addWidget(economic);
    layout->addWidget(initial);
    layout->addStretch(1);
    return page;
}

QWidget* Tfopcoes::makeTrafego()
{
    auto* page = new QWidget;
    m_Etrafincnac = edit("Etrafincnac");
    m_Etrafincint = edit("Etrafincint");
    m_Etrafinctot = edit("Etrafinctot");
    m_Etrafadnac = edit("Etrafadnac");
    m_Etrafadint = edit("Etrafadint");
    m_Etrafadtot = edit("Etrafadtot");
    m_Etrafbloco = edit("Etrafbloco");
    m_CBtrafconsidup = check("CBtrafconsidup", QStringLiteral("Considerar também Upload"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Tráfego incluído")), 0, 1, 1, 2, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("Tráfego adicional")), 0, 3, 1, 2, Qt::AlignCenter);
    const QString rows[] = {QStringLiteral("Nacional:"), QStringLiteral("Internacional:"),
                            QStringLiteral("Total/Indif.:")};
    QLineEdit* included[] = {m_Etrafincnac, m_Etrafincint, m_Etrafinctot};
    QLineEdit* additional[] = {m_Etrafadnac, m_Etrafadint, m_Etrafadtot};
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(rows[row]), row + 1, 0);
        grid->addWidget(included[row], row + 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("MB")), row + 1, 2);
        grid->addWidget(additional[row], row + 1, 3);
        grid->addWidget(new QLabel(QStringLiteral("€/bloco")), row + 1, 4);
    }
    auto* block = new QHBoxLayout;
    block->addWidget(buddy(QStringLiteral("Bloco:"), m_Etrafbloco));
    block->addWidget(m_Etrafbloco);
    block->addWidget(new QLabel(QStringLiteral("MB")));
    block->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(grid);
    layout->addLayout(block);
    layout->addWidget(m_CBtrafconsidup);
    layout->addStretch(1);
    return page;
}

QWidget* Tfopcoes::makeExcepcoes()
{
    auto* page = new QWidget;
    m_cbnctp = check("cbnctp", QStringLiteral("&Não contabilizar tráfego no período:"));
    m_enctpi = spin("enctpi", 0, 23);
    m_enctpim = spin("enctpim", 0, 59);
    m_enctpf = spin("enctpf", 0, 23);
    m_enctpfm = spin("enctpfm", 0, 59);
    m_cbexceptfdsfer = check("cbexceptfdsfer", QStringLiteral("E&xcepto fins de semana e feriados"));
    m_cbnctfds = check("cbnctfds", QStringLiteral("Não con&tabilizar tráfego ao fim de semana (24h)"));
    m_cbnctconsini = check("cbnctconsini", QStringLiteral("Con&siderar apenas o período de início da ligação"));
    auto* grid = new QGridLayout;
    grid->addWidget(buddy(QStringLiteral("&Início:"), m_enctpi), 0, 0);
    grid->addWidget(m_enctpi, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("h ")), 0, 2);
    grid->addWidget(m_enctpim, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("m")), 0, 4);
    grid->addWidget(buddy(QStringLiteral("&Fim:"), m_enctpf), 1, 0);
    grid->addWidget(m_enctpf, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("h ")), 1, 2);
    grid->addWidget(m_enctpfm, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("m")), 1, 4);
    grid->setColumnStretch(5, 1);
    grid->setContentsMargins(20, 0, 0, 0);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_cbnctp);
    layout->addLayout(grid);
    layout->addWidget(m_cbexceptfdsfer);
    layout->addWidget(m_cbnctfds);
    layout->addWidget(m_cbnctconsini);
    layout->addStretch(1);
    return page;
}

QWidget* Tfopcoes::makeMedidor()
{
    auto* page = new QWidget;
    m_Etempactmv = spin("Etempactmv", 1, 60);
    m_Emaxvdown = spin("Emaxvdown", 1, 99999);
    m_Emaxvup = spin("Emaxvup", 1, 99999);
    m_cbmvauto = check("cbmvauto", QStringLiteral("A&justar automaticamente"));
    m_cbmvtray = check("cbmvtray", QStringLiteral("&Mostrar medidor de velocidade na barra de tarefas"));
    auto* refresh = new QHBoxLayout;
    refresh->addWidget(buddy(QStringLiteral("&Tempo de actualização:"), m_Etempactmv));
    refresh->addWidget(m_Etempactmv);
    refresh->addWidget(new QLabel(QStringLiteral("seg.")));
    refresh->addStretch(1);
    auto* maxima = new QGroupBox(QStringLiteral("Valores máximos (para os gráficos)"));
    auto* grid = new QGridLayout(maxima);
    grid->addWidget(buddy(QStringLiteral("&Download:"), m_Emaxvdown), 0, 0);
    grid->addWidget(m_Emaxvdown, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("KB/s")), 0, 2);
    grid->addWidget(buddy(QStringLiteral("&Upload:"), m_Emaxvup), 1, 0);
    grid->addWidget(m_Emaxvup, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("KB/s")), 1, 2);
    grid->addWidget(m_cbmvauto, 2, 0, 1, 3);
    grid->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(refresh);
    layout->addWidget(maxima);
    layout->addWidget(m_cbmvtray);
    layout->addStretch(1);
    return page;
}

QWidget* Tfopcoes::makeHint()
{
    auto* page = new QWidget;
    auto* caption = new QLabel(QStringLiteral(
        "Defina o que deseja que seja mostrado no hint do\nicon na barra de tarefas e no Mini-visualizador"));
    caption->setAlignment(Qt::AlignCenter);
    m_Ehintfmt = edit("Ehintfmt");
    m_RGmostrahint = new QGroupBox(QStringLiteral("Mostrar:"));
    m_RGmostrahint->setObjectName(QStringLiteral("RGmostrahint"));
    m_RGmostrahittraf = new QGroupBox(QStringLiteral("*Tráfego:"));
    m_RGmostrahittraf->setObjectName(QStringLiteral("RGmostrahittraf"));
    m_mostrahint = new QButtonGroup(this);
    m_mostrahittraf = new QButtonGroup(this);
    const QStringList shows = {QStringLiteral("Custo da ligação actual"), QStringLiteral("Custo total do mês"),
                               QStringLiteral("Tráfego* da ligação actual"), QStringLiteral("Tráfego* total do mês"),
                               QStringLiteral("Velocidade")};
    const QStringList traffics = {QStringLiteral("Download"), QStringLiteral("Upload"), QStringLiteral("Down+Up"),
                                  QStringLiteral("Down. Int."), QStringLiteral("Down. Nac.")};
    auto* showLayout = new QVBoxLayout(m_RGmostrahint);
    showLayout->setSpacing(0);
    for (int index = 0; index < shows.size(); ++index) {
        auto* radio = new QRadioButton(shows[index]);
        m_mostrahint->addButton(radio, index);
        showLayout->addWidget(radio);
    }
    auto* trafficLayout = new QVBoxLayout(m_RGmostrahittraf);
    trafficLayout->setSpacing(0);
    for (int index = 0; index < traffics.size(); ++index) {
        auto* radio = new QRadioButton(traffics[index]);
        m_mostrahittraf->addButton(radio, index);
        trafficLayout->addWidget(radio);
    }
    m_RGmostrahittraf->setEnabled(false);
    auto* groups = new QHBoxLayout;
    groups->addWidget(m_RGmostrahint, 3);
    groups->addWidget(m_RGmostrahittraf, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(caption);
    layout->addWidget(m_Ehintfmt);
    layout->addLayout(groups);
    layout->addStretch(1);
    connect(m_mostrahint, &QButtonGroup::idClicked, this, &Tfopcoes::RGmostrahintClick);
    connect(m_mostrahittraf, &QButtonGroup::idClicked, this, &Tfopcoes::RGmostrahintClick);
    return page;
}

QWidget* Tfopcoes::makeInterface()
{
    auto* page = new QWidget;
    m_rbras = new QRadioButton(QStringLiteral("Ligações de acesso telefónico"));
    m_rbras->setObjectName(QStringLiteral("rbras"));
    m_rbrede = new QRadioButton(QStringLiteral("Rede"));
    m_rbrede->setObjectName(QStringLiteral("rbrede"));
    m_cbplaca = new QComboBox;
    m_cbplaca->setObjectName(QStringLiteral("cbplaca"));
    m_rbwpcap = new QRadioButton(QStringLiteral("Rede - WinPcap (com distinção de tráfego)"));
    m_rbwpcap->setObjectName(QStringLiteral("rbwpcap"));
    m_cbadapters = new QComboBox;
    m_cbadapters->setObjectName(QStringLiteral("cbadapters"));
    m_lpermissao = new QLabel;
    m_lpermissao->setObjectName(QStringLiteral("lpermissao"));
    m_lpermissao->setWordWrap(true);
    m_lpermissao->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_CBdetrecon = check("CBdetrecon", QStringLiteral("Detectar reconexões monitorizando IP público"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_rbras);
    layout->addWidget(m_rbrede);
    layout->addWidget(m_cbplaca);
    layout->addWidget(m_rbwpcap);
    layout->addWidget(m_cbadapters);
    layout->addWidget(m_lpermissao);
    layout->addWidget(m_CBdetrecon);
    layout->addStretch(1);
    for (QRadioButton* radio : {m_rbras, m_rbrede, m_rbwpcap}) {
        connect(radio, &QRadioButton::clicked, this, &Tfopcoes::sourceClick);
    }
    return page;
}

QWidget* Tfopcoes::makeRelogio()
{
    auto* page = new QWidget;
    auto* caption = new QLabel(QStringLiteral("Acertar o relógio do computador através da Internet"));
    caption->setWordWrap(true);
    m_erserv = new QComboBox;
    m_erserv->setObjectName(QStringLiteral("erserv"));
    m_erserv->setEditable(true);
    m_erserv->setInsertPolicy(QComboBox::NoInsert);
    m_erserv->addItems(TimeServers());
    m_erport = edit("erport");
    m_cbaeacertrelog = check("cbaeacertrelog", QStringLiteral("Acerta&r automaticamente no início das ligações"));
    m_bacertrelog = button("bacertrelog", QStringLiteral("Acertar &relógio agora"));
    m_arok = status("arok");
    auto* grid = new QGridLayout;
    grid->addWidget(buddy(QStringLiteral("&Servidor:"), m_erserv), 0, 0);
    grid->addWidget(m_erserv, 0, 1);
    grid->addWidget(buddy(QStringLiteral("&Porta:"), m_erport), 1, 0);
    grid->addWidget(m_erport, 1, 1, Qt::AlignLeft);
    m_erport->setMaximumWidth(70);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(caption);
    layout->addLayout(grid);
    layout->addWidget(m_cbaeacertrelog);
    layout->addWidget(m_bacertrelog, 0, Qt::AlignHCenter);
    layout->addWidget(m_arok);
    layout->addStretch(1);
    connect(m_bacertrelog, &QPushButton::clicked, this, &Tfopcoes::bacertrelogClick);
    return page;
}

QWidget* Tfopcoes::makeAutoExec()
{
    auto* page = new QWidget;
    auto* caption =
        new QLabel(QStringLiteral("Configure o que deseja que seja executado automaticamente no início das ligações"));
    caption->setWordWrap(true);
    m_lbae = new QListWidget;
    m_lbae->setObjectName(QStringLiteral("lbae"));
    m_eae = edit("eae");
    auto* baeadd = button("baeadd", QStringLiteral("A&dicionar"));
    auto* baerem = button("baerem", QStringLiteral("&Remover"));
    auto* baetest = button("baetest", QStringLiteral("&Testar"));
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(buddy(QStringLiteral("&Editar:"), m_eae));
    editRow->addWidget(m_eae);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(baeadd);
    buttons->addWidget(baerem);
    buttons->addWidget(baetest);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(caption);
    layout->addWidget(m_lbae, 1);
    layout->addLayout(editRow);
    layout->addLayout(buttons);
    connect(m_lbae, &QListWidget::itemClicked, this, &Tfopcoes::lbaeClick);
    connect(m_lbae, &QListWidget::currentRowChanged, this, &Tfopcoes::lbaeClick);
    connect(m_eae, &QLineEdit::textEdited, this, &Tfopcoes::eaeChange);
    connect(baeadd, &QPushButton::clicked, this, &Tfopcoes::baeaddClick);
    connect(baerem, &QPushButton::clicked, this, &Tfopcoes::baeremClick);
    connect(baetest, &QPushButton::clicked, this, &Tfopcoes::baetestClick);
    return page;
}

QWidget* Tfopcoes::makeHttp()
{
    auto* page = new QWidget;
    m_cbactivhttp = check("cbactivhttp", QStringLiteral("&Activar servidor HTTP"));
    m_ehttpport = edit("ehttpport");
    m_ehttpport->setMaximumWidth(70);
    m_ehttppwd = edit("ehttppwd");
    m_ehttppwd->setEchoMode(QLineEdit::Password);
    auto* Button1 = button("Button1", QStringLiteral("&Testar"));
    auto* grid = new QGridLayout;
    grid->addWidget(buddy(QStringLiteral("&Porta:"), m_ehttpport), 0, 0);
    grid->addWidget(m_ehttpport, 0, 1, Qt::AlignLeft);
    grid->addWidget(buddy(QStringLiteral("Pa&ssword:"), m_ehttppwd), 1, 0);
    grid->addWidget(m_ehttppwd, 1, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_cbactivhttp);
    layout->addLayout(grid);
    layout->addWidget(Button1, 0, Qt::AlignLeft);
    layout->addStretch(1);
    connect(Button1, &QPushButton::clicked, this, &Tfopcoes::Button1Click);
    return page;
}

QWidget* Tfopcoes::makeDynDns()
{
    auto* page = new QWidget;
    m_cbdyndns = new QComboBox;
    m_cbdyndns->setObjectName(QStringLiteral("cbdyndns"));
    m_edyndnshost = edit("edyndnshost");
    m_edyndnsuser = edit("edyndnsuser");
    m_edyndnspass = edit("edyndnspass");
    m_edyndnspass->setEchoMode(QLineEdit::Password);
    m_cbaedyndns = check("cbaedyndns", QStringLiteral("A&ctualizar automaticamente no início das ligações"));
    m_bdyndns = button("bdyndns", QStringLiteral("Ac&tualizar agora"));
    m_Ldyndnsres = status("Ldyndnsres");
    auto* grid = new QGridLayout;
    grid->addWidget(buddy(QStringLiteral("&Serviço:"), m_cbdyndns), 0, 0);
    grid->addWidget(m_cbdyndns, 0, 1);
    grid->addWidget(buddy(QStringLiteral("&Hostname:"), m_edyndnshost), 1, 0);
    grid->addWidget(m_edyndnshost, 1, 1);
    grid->addWidget(buddy(QStringLiteral("&Username:"), m_edyndnsuser), 2, 0);
    grid->addWidget(m_edyndnsuser, 2, 1);
    grid->addWidget(buddy(QStringLiteral("&Password:"), m_edyndnspass), 3, 0);
    grid->addWidget(m_edyndnspass, 3, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(grid);
    layout->addWidget(m_cbaedyndns);
    layout->addWidget(m_bdyndns, 0, Qt::AlignHCenter);
    layout->addWidget(m_Ldyndnsres);
    layout->addStretch(1);
    connect(m_cbdyndns, &QComboBox::currentIndexChanged, this, &Tfopcoes::cbdyndnsChange);
    connect(m_bdyndns, &QPushButton::clicked, this, &Tfopcoes::bdyndnsClick);
    return page;
}

void Tfopcoes::connectChanges()
{
    for (QLineEdit* line : findChildren<QLineEdit*>()) {
        if (line != m_eae && !qobject_cast<QAbstractSpinBox*>(line->parent()) &&
            !qobject_cast<QComboBox*>(line->parent())) {
            connect(line, &QLineEdit::textChanged, this, &Tfopcoes::Alteracao);
        }
    }
    for (QSpinBox* box : findChildren<QSpinBox*>()) {
        connect(box, &QSpinBox::valueChanged, this, &Tfopcoes::Alteracao);
    }
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        if (box != m_cbautoresetot) {
            connect(box, &QCheckBox::clicked, this, &Tfopcoes::Alteracao);
        }
    }
    connect(m_cbplaca, &QComboBox::activated, this, &Tfopcoes::Alteracao);
    connect(m_cbadapters, &QComboBox::activated, this, &Tfopcoes::Alteracao);
    connect(m_erserv, &QComboBox::currentTextChanged, this, &Tfopcoes::Alteracao);
}

void Tfopcoes::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window restored from the task bar keeps what the user typed.
    if (!event->spontaneous()) {
        m_tree->setFocus();
    }
}

QString Tfopcoes::CurrentPage() const
{
    return m_pages->currentWidget()->property("caption").toString();
}

void Tfopcoes::ShowPage(const QString& caption)
{
    const QList<QTreeWidgetItem*> items = m_tree->findItems(caption.trimmed(), Qt::MatchExactly | Qt::MatchRecursive);
    if (!items.isEmpty()) {
        m_tree->setCurrentItem(items.first());
    }
}

void Tfopcoes::TreeView1Change()
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    if (!item) {
        return;
    }
    for (int index = 0; index < m_pages->count(); ++index) {
        if (m_pages->widget(index)->property("caption").toString() == item->text(0).trimmed()) {
            m_pages->setCurrentIndex(index);
            return;
        }
    }
}

void Tfopcoes::FormShow()
{
    const rules::Settings settings = m_actions.CurrentSettings();
    const OptionsShown shown = ShowOptions(settings);

    m_cbautoresetot->setChecked(shown.cbautoresetot);
    m_ediareset->setValue(shown.ediareset);
    m_ediareset->setEnabled(shown.cbautoresetot);

    m_Etempactmv->setValue(shown.Etempactmv);
    m_eppmn->setText(shown.eppmn);
    m_eppme->setText(shown.eppme);
    m_ehipeco->setValue(shown.ehipeco);
    m_ehfpeco->setValue(shown.ehfpeco);
    m_etempini->setValue(shown.etempini);
    m_ecustini->setText(shown.ecustini);
    m_Etrafincnac->setText(shown.Etrafincnac);
    m_Etrafincint->setText(shown.Etrafincint);
    m_Etrafinctot->setText(shown.Etrafinctot);
    m_Etrafbloco->setText(shown.Etrafbloco);
    m_Etrafadnac->setText(shown.Etrafadnac);
    m_Etrafadint->setText(shown.Etrafadint);
    m_Etrafadtot->setText(shown.Etrafadtot);
    m_CBtrafconsidup->setChecked(shown.CBtrafconsidup);

    m_erserv->setCurrentText(shown.erserv);
    m_erport->setText(shown.erport);
    m_cbaeacertrelog->setChecked(shown.cbaeacertrelog);

    m_lbae->clear();
    for (const QString& entry : shown.lbae) {
        auto* item = new QListWidgetItem(entry, m_lbae);
        item->setToolTip(entry);
    }
    m_lbae->setCurrentRow(m_lbae->count() - 1);
    lbaeClick();

    m_cbnctp->setChecked(shown.cbnctp);
    m_enctpi->setValue(shown.enctpi);
    m_enctpim->setValue(shown.enctpim);
    m_enctpf->setValue(shown.enctpf);
    m_enctpfm->setValue(shown.enctpfm);
    m_cbexceptfdsfer->setChecked(shown.cbexceptfdsfer);
    m_cbnctfds->setChecked(shown.cbnctfds);
    m_cbnctconsini->setChecked(shown.cbnctconsini);

    // Interfaces by the names the adapter source finds them again. A stored interface that is absent now (a
    // link not up yet) stays in the list, so applying other settings does not quietly change the source.
    m_cbplaca->clear();
    QStringList names = m_actions.InterfaceNames();
    if (!shown.placa.isEmpty() && !names.contains(shown.placa)) {
        names.append(shown.placa);
    }
    m_cbplaca->addItems(names);
    m_cbplaca->setCurrentIndex(names.lastIndexOf(shown.placa));
    m_rbrede->setEnabled(!names.isEmpty());

    m_adapterList = m_actions.CaptureDevices();
    m_cbadapters->clear();
    int chosen = -1;
    for (const sources::tadapter& adapter : m_adapterList) {
        if (chosen < 0 && adapter.name == shown.adapter) {
            chosen = m_cbadapters->count();
        }
        m_cbadapters->addItem(adapter.description);
    }
    m_cbadapters->setCurrentIndex(chosen);
    m_rbwpcap->setEnabled(!m_adapterList.empty());
    if (m_actions.CaptureLacksPermission()) {
        m_lpermissao->setText(
            QStringLiteral("A captura não tem permissão para abrir as placas de rede. Para a dar a este programa, "
                           "execute como root:\nsetcap cap_net_raw,cap_net_admin=eip %1")
                .arg(QCoreApplication::applicationFilePath()));
        m_lpermissao->show();
    } else {
        m_lpermissao->clear();
        m_lpermissao->hide();
    }
    // The dial-up link can always be watched here.
    m_rbras->setEnabled(true);
    m_rbras->setChecked(true);
    if (shown.source == rules::SourceMode::Adapter && m_rbrede->isEnabled()) {
        m_rbrede->setChecked(true);
    }
    if (shown.source == rules::SourceMode::Capture && m_rbwpcap->isEnabled()) {
        m_rbwpcap->setChecked(true);
    }
    m_cbplaca->setEnabled(m_rbrede->isChecked());
    m_cbadapters->setEnabled(m_rbwpcap->isChecked());

    m_cbactivhttp->setChecked(shown.cbactivhttp);
    m_ehttppwd->setText(shown.ehttppwd);
    m_ehttpport->setText(shown.ehttpport);

    m_Emaxvdown->setValue(shown.Emaxvdown);
    m_Emaxvup->setValue(shown.Emaxvup);
    m_cbmvtray->setChecked(shown.cbmvtray);
    m_cbmvauto->setChecked(shown.cbmvauto);

    {
        const QSignalBlocker blocker(m_cbdyndns);
        m_cbdyndns->clear();
        const QStringList services = m_actions.DnsServices();
        m_cbdyndns->addItems(services);
        const int service = services.indexOf(shown.cbdyndns);
        m_cbdyndns->setCurrentIndex(service >= 0 ? service : (services.isEmpty() ? -1 : 0));
    }
    m_edyndnsuser->setText(shown.edyndnsuser);
    m_edyndnspass->setText(shown.edyndnspass);
    m_edyndnshost->setText(shown.edyndnshost);
    m_cbaedyndns->setChecked(shown.cbaedyndns);
    cbdyndnsChange();

    m_cbverifactauto->setChecked(shown.cbverifactauto);
    m_Ehintfmt->setText(shown.Ehintfmt);
    m_CBdetrecon->setChecked(shown.CBdetrecon);

    m_tree->expandAll();
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
    m_tree->setFocus();
    m_baplicar->setEnabled(false);
}

OptionsShown Tfopcoes::Shown() const
{
    OptionsShown shown;
    shown.cbautoresetot = m_cbautoresetot->isChecked();
    shown.ediareset = m_ediareset->value();
    shown.cbverifactauto = m_cbverifactauto->isChecked();
    shown.eppmn = m_eppmn->text();
    shown.eppme = m_eppme->text();
    shown.ehipeco = m_ehipeco->value();
    shown.ehfpeco = m_ehfpeco->value();
    shown.etempini = m_etempini->value();
    shown.ecustini = m_ecustini->text();
    shown.Etrafincnac = m_Etrafincnac->text();
    shown.Etrafincint = m_Etrafincint->text();
    shown.Etrafinctot = m_Etrafinctot->text();
    shown.Etrafbloco = m_Etrafbloco->text();
    shown.Etrafadnac = m_Etrafadnac->text();
    shown.Etrafadint = m_Etrafadint->text();
    shown.Etrafadtot = m_Etrafadtot->text();
    shown.CBtrafconsidup = m_CBtrafconsidup->isChecked();
    shown.cbnctp = m_cbnctp->isChecked();
    shown.enctpi = m_enctpi->value();
    shown.enctpim = m_enctpim->value();
    shown.enctpf = m_enctpf->value();
    shown.enctpfm = m_enctpfm->value();
    shown.cbexceptfdsfer = m_cbexceptfdsfer->isChecked();
    shown.cbnctfds = m_cbnctfds->isChecked();
    shown.cbnctconsini = m_cbnctconsini->isChecked();
    shown.Etempactmv = m_Etempactmv->value();
    shown.Emaxvdown = m_Emaxvdown->value();
    shown.Emaxvup = m_Emaxvup->value();
    shown.cbmvauto = m_cbmvauto->isChecked();
    shown.cbmvtray = m_cbmvtray->isChecked();
    shown.Ehintfmt = m_Ehintfmt->text();
    shown.source = m_rbwpcap->isChecked()  ? rules::SourceMode::Capture
                   : m_rbrede->isChecked() ? rules::SourceMode::Adapter
                                           : rules::SourceMode::DialUp;
    shown.placa = m_cbplaca->currentText();
    const int adapter = m_cbadapters->currentIndex();
    if (adapter >= 0 && adapter < static_cast<int>(m_adapterList.size())) {
        shown.adapter = m_adapterList[static_cast<size_t>(adapter)].name;
    }
    shown.CBdetrecon = m_CBdetrecon->isChecked();
    shown.erserv = m_erserv->currentText().trimmed();
    shown.erport = m_erport->text();
    shown.cbaeacertrelog = m_cbaeacertrelog->isChecked();
    for (int row = 0; row < m_lbae->count(); ++row) {
        shown.lbae.append(m_lbae->item(row)->text());
    }
    shown.cbactivhttp = m_cbactivhttp->isChecked();
    shown.ehttpport = m_ehttpport->text();
    shown.ehttppwd = m_ehttppwd->text();
    shown.cbdyndns = m_cbdyndns->currentText();
    shown.edyndnsuser = m_edyndnsuser->text();
    shown.edyndnspass = m_edyndnspass->text();
    shown.edyndnshost = m_edyndnshost->text();
    shown.cbaedyndns = m_cbaedyndns->isChecked();
    return shown;
}

bool Tfopcoes::baplicarClick()
{
    const rules::Settings current = m_actions.CurrentSettings();
    const OptionsApplied applied = ApplyOptions(Shown(), current);
    if (!applied.valid) {
        if (applied.badRow >= 0) {
            m_lbae->setCurrentRow(applied.badRow);
        }
        refuse({applied.badField, applied.badPage, applied.badControl});
        return false;
    }
    const rules::Options& top = applied.settings.top;
    if (applied.resetDayChanged) {
        m_actions.SetResetDay(top.diareset);
    }
    if (applied.capture == OptionsApplied::Capture::Switch) {
        m_actions.SwitchCapture(top.adapter);
    } else if (applied.capture == OptionsApplied::Capture::Stop) {
        m_actions.StopCapture();
    }
    if (applied.sourceChanged) {
        m_actions.EndConnection();
    }
    m_actions.ApplySettings(applied.settings);
    m_baplicar->setEnabled(false);
    if (!top.mvtray) {
        m_actions.ShowIdleTrayIcon();
    }
    if (top.activhttp) {
        m_actions.StartHttpServer(top.httpport);
    } else {
        m_actions.StopHttpServer();
    }
    if (top.detrecon) {
        m_actions.StartAddressWatch();
    } else {
        m_actions.StopAddressWatch();
    }
    return true;
}

void Tfopcoes::refuse(const FieldName& name)
{
    ShowPage(name.page);
    m_boxes.ShowError(kCaption, InvalidValueText(name.field));
    if (auto* field = findChild<QWidget*>(name.control)) {
        field->setFocus();
    }
}

void Tfopcoes::bokClick()
{
    if (baplicarClick()) {
        accept();
    }
}

void Tfopcoes::done(int result)
{
    QDialog::done(result);
    deleteLater();
}

void Tfopcoes::Alteracao()
{
    m_baplicar->setEnabled(true);
}

void Tfopcoes::cbautoresetotClick()
{
    m_ediareset->setEnabled(m_cbautoresetot->isChecked());
    Alteracao();
}

void Tfopcoes::sourceClick()
{
    m_cbplaca->setEnabled(m_rbrede->isChecked());
    m_cbadapters->setEnabled(m_rbwpcap->isChecked());
    Alteracao();
}

void Tfopcoes::RGmostrahintClick()
{
    const int show = m_mostrahint->checkedId();
    if (show < 0) {
        return;
    }
    const bool traffic = show == 2 || show == 3;
    m_RGmostrahittraf->setEnabled(traffic);
    QString text;
    switch (show) {
    case 0: text = QStringLiteral("%custo%"); break;
    case 1: text = QStringLiteral("%totcusto%"); break;
    case 4: text = QStringLiteral("D: %vdown%, U: %vup%"); break;
    default: {
        static const char* const counters[] = {"download", "upload", "downup", "downint", "downnac"};
        const int item = m_mostrahittraf->checkedId();
        if (item < 0) {
            return;
        }
        text = QStringLiteral("%%1%2%").arg(show == 3 ? QStringLiteral("tot") : QString(),
                                            QString::fromLatin1(counters[item]));
    }
    }
    m_Ehintfmt->setText(text);
}

void Tfopcoes::lbaeClick()
{
    QListWidgetItem* item = m_lbae->currentItem();
    if (!item || !item->isSelected()) {
        m_eae->clear();
        m_eae->setEnabled(false);
        return;
    }
    m_eae->setEnabled(true);
    m_eae->setText(item->text());
}

void Tfopcoes::eaeChange()
{
    QListWidgetItem* item = m_lbae->currentItem();
    if (!item || !item->isSelected()) {
        return;
    }
    item->setText(m_eae->text());
    item->setToolTip(m_eae->text());
    Alteracao();
}

void Tfopcoes::baeaddClick()
{
    const QString program = m_chooseProgram ? m_chooseProgram() : QString();
    if (program.isEmpty()) {
        return;
    }
    // Refused before it joins the list: the file dialog offers paths the settings file cannot hold.
    if (!rules::Cp1252::holds(program)) {
        refuse(AutoExecField());
        return;
    }
    auto* item = new QListWidgetItem(program, m_lbae);
    item->setToolTip(program);
    m_lbae->setCurrentItem(item);
    lbaeClick();
    Alteracao();
}

void Tfopcoes::baeremClick()
{
    QListWidgetItem* item = m_lbae->currentItem();
    if (!item || !item->isSelected()) {
        m_boxes.ShowWarning(kCaption, QStringLiteral("Tem que seleccionar um item da lista."));
        return;
    }
    delete item;
    m_lbae->setCurrentRow(-1);
    lbaeClick();
    Alteracao();
}

void Tfopcoes::baetestClick()
{
    QListWidgetItem* item = m_lbae->currentItem();
    if (!item || !item->isSelected()) {
        m_boxes.ShowWarning(kCaption, QStringLiteral("Tem que seleccionar um item da lista."));
        return;
    }
    m_actions.RunCommandLine(commandOf(item->text()));
}

void Tfopcoes::bresetagoraClick()
{
    if (m_boxes.AskYesNo(kCaption, QStringLiteral("Deseja reinicializar totais agora?"))) {
        m_actions.ResetTotalsNow();
    }
}

void Tfopcoes::bverifClick()
{
    m_actions.CheckForUpdatesNow();
}

void Tfopcoes::bacertrelogClick()
{
    // As typed, not yet applied; a port that is no number is taken as 0 and fails the setting.
    m_actions.SetClockNow(m_erserv->currentText().trimmed(), m_erport->text().trimmed().toInt());
}

void Tfopcoes::bdyndnsClick()
{
    m_actions.UpdateDnsNow(m_cbdyndns->currentText(), m_edyndnsuser->text(), m_edyndnspass->text(),
                           m_edyndnshost->text());
}

void Tfopcoes::cbdyndnsChange()
{
    const DnsFields fields = m_actions.DnsServiceFields(m_cbdyndns->currentText());
    const std::pair<QLineEdit*, bool> edits[] = {
        {m_edyndnsuser, fields.user}, {m_edyndnspass, fields.password}, {m_edyndnshost, fields.host}};
    for (const auto& [line, used] : edits) {
        line->setEnabled(used);
        if (!used) {
            line->clear();
        }
    }
    Alteracao();
}

void Tfopcoes::Button1Click()
{
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_actions.CurrentSettings().top.httpport)));
}

void Tfopcoes::clockSettingBegun()
{
    m_arok->setText(QStringLiteral("Aguarde..."));
    m_bacertrelog->setEnabled(false);
}

void Tfopcoes::clockSettingEnded(bool synced)
{
    m_arok->setText(synced ? QStringLiteral("Relógio sincronizado com sucesso")
                           : QStringLiteral("Sincronização falhou"));
    m_bacertrelog->setEnabled(true);
}

void Tfopcoes::dynDnsBegun()
{
    m_Ldyndnsres->setText(QStringLiteral("Aguarde..."));
    m_bdyndns->setEnabled(false);
}

void Tfopcoes::dynDnsEnded(bool succeeded)
{
    m_Ldyndnsres->setText(succeeded ? QStringLiteral("Actualizado com sucesso")
                                    : QStringLiteral("Actualização falhou"));
    m_bdyndns->setEnabled(true);
}

} // namespace tarnivelo::ui
