/*
 * Builds the modeless options dialog, shows the current settings in it and hands the user's edits
 * back through OptionsActions. The make... methods create the pages from rows of the option table,
 * and a control's object name is its key from then on: FormShow writes values into controls by
 * that name and Shown reads them out again. baplicarClick sends what Shown returns through
 * ApplyOptions and tells the actions only when that accepts it. The Apply button's enabled state
 * is the mark of unsaved changes. A router search runs on a worker thread and comes back through
 * routersFound. One dialog exists at a time, and it deletes itself once done.
 */
#include "ui/Tfopcoes.h"

#include "rules/Cp1252.h"
#include "ui/MessageBoxes.h"
#include "ui/OptionField.h"
#include "ui/OptionsActions.h"
#include "ui/PasswordStyle.h"
#include "ui/RangeSpinBox.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QFutureWatcher>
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
#include <QStyle>
#include <QThreadPool>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrentRun>

#include <algorithm>

namespace tarnivelo::ui {

// A QPointer turns null by itself when the dialog is destroyed, which is what makes the next
// Open() build a new one.
QPointer<Tfopcoes> Tfopcoes::s_instance;

namespace {

const QString kCaption = QStringLiteral("Tarnivelo");
// First in both source lists: following whichever link carries the Internet suits most users.
const QString kAutomatico = QStringLiteral("Automático (ligação à Internet)");
// The router's list stores this for the gateway a search finds, as the source understands it.
const QString kAutomaticRouter = QStringLiteral("auto");
// Most routers that do not answer have UPnP switched off, which only their own pages switch on.
const QString kNoRouter = QStringLiteral("Nenhum router respondeu. Ligue o UPnP na página de configuração do router "
                                         "(em regra em http://192.168.1.1, na secção Rede local, Avançado ou NAT).");

// The full path of the running executable goes into the command because file capabilities belong
// to one file on disk. The constructor also uses this text to measure the note before FormShow
// decides whether it is shown.
QString permissionText()
{
    return QStringLiteral("A captura não tem permissão para abrir as placas de rede. Para a dar a este programa, "
                          "execute como root:\nsetcap cap_net_raw,cap_net_admin=eip %1")
        .arg(QCoreApplication::applicationFilePath());
}

// The interface's name, which is what the setting stores and what the user set up, before what the network
// manager calls its network.
QString interfaceText(const InterfaceChoice& choice)
{
    // Name "eth0" on network "Casa" that carries the Internet gives "eth0 — Casa (ligação à
    // Internet actual)"; with no network it starts with just "eth0". Both arguments go in through
    // one arg() call, so a network name that itself contains "%1" is not substituted again.
    QString text = choice.network.isEmpty() ? choice.name : QStringLiteral("%1 — %2").arg(choice.name, choice.network);
    if (choice.internet) {
        text += QStringLiteral(" (ligação à Internet actual)");
    }
    return text;
}

// A setting control as its row describes it.
QWidget* makeControl(const OptionField& field)
{
    QWidget* control = nullptr;
    // There is no default case, and control is used unchecked after the switch, so a new FieldKind
    // needs a case here. If it brings a new widget class, valueIn and putInto need a branch for it
    // as well.
    switch (field.kind) {
    case FieldKind::Check: control = new QCheckBox(QString::fromUtf8(field.caption)); break;
    case FieldKind::Spin: {
        auto* box = new RangeSpinBox;
        // The row's bounds are narrowed to int, so they have to fit one.
        box->setRange(static_cast<int>(field.minimum), static_cast<int>(field.maximum));
        // Text that is no number falls back to the minimum rather than to the last good value.
        box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        control = box;
        break;
    }
    case FieldKind::Choice: control = new QComboBox; break;
    case FieldKind::Password: {
        auto* line = new QLineEdit;
        line->setEchoMode(QLineEdit::Password);
        // The field owns its style, so the style lives exactly as long as the field.
        auto* style = new PasswordStyle(QApplication::style()->name());
        style->setParent(line);
        line->setStyle(style);
        control = line;
        break;
    }
    // These edits get no validator: any text can be typed, and it is judged only when
    // baplicarClick passes it to ApplyOptions.
    case FieldKind::Decimal:
    case FieldKind::Whole:
    case FieldKind::Text: control = new QLineEdit; break;
    }
    // This name is how label(), FormShow, Shown and refuse find the control again, so it has to
    // stay equal to the name in the option table.
    control->setObjectName(QString::fromLatin1(field.control));
    return control;
}

// What a setting control holds: a check box's state, a spin's number, an edit's or a list's text.
QVariant valueIn(const QWidget* control)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        return box->isChecked();
    }
    if (const auto* box = qobject_cast<const QSpinBox*>(control)) {
        return box->value();
    }
    if (const auto* list = qobject_cast<const QComboBox*>(control)) {
        // What is typed into a list is taken without the spaces around it.
        return list->isEditable() ? list->currentText().trimmed() : list->currentText();
    }
    // Whatever reaches this point has to be a QLineEdit, since the result of the cast is used
    // unchecked.
    return qobject_cast<const QLineEdit*>(control)->text();
}

// The inverse of valueIn, telling widgets apart by the same classes. A value missing from the map
// arrives as an invalid QVariant and shows as an unticked box, the number 0 or empty text.
void putInto(QWidget* control, const QVariant& value)
{
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        box->setChecked(value.toBool());
    } else if (auto* box = qobject_cast<QSpinBox*>(control)) {
        // The spin box clamps to its range: with a minimum of 1, a stored 0 shows as 1.
        box->setValue(value.toInt());
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
        // An editable list takes any text; a fixed one chooses the item, if there is one.
        list->setCurrentText(value.toString());
    } else {
        qobject_cast<QLineEdit*>(control)->setText(value.toString());
    }
}

QLineEdit* edit(const char* name)
{
    auto* line = new QLineEdit;
    line->setObjectName(QString::fromLatin1(name));
    return line;
}

// The letter after "&" in a caption works as a shortcut only because the label has a buddy to pass
// the focus to.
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
    // In a dialog, an auto-default button takes over the Enter key while it has the focus. Turning
    // that off leaves Enter to OK.
    push->setAutoDefault(false);
    return push;
}

// Starts empty; the begun and ended slots for the clock and the dynamic DNS write the progress
// into it.
QLabel* status(const char* name)
{
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A label telling of something the user has to put right: selectable, so it can be copied, and there only while
// there is something to tell.
QLabel* problemLabel(const char* name)
{
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// An empty problem clears and hides the label. Call it only once the label sits in a page: showing
// a label that has no parent would open it as a window of its own.
void tell(QLabel* label, const QString& problem)
{
    label->setText(problem);
    label->setVisible(!problem.isEmpty());
}

// The text of the entry to run: what follows the first "?", or all of it.
QString commandOf(const QString& entry)
{
    // "Jogo?/usr/bin/jogo -f" runs "/usr/bin/jogo -f". Only the first mark splits the entry, so
    // any later "?" stays part of the command.
    const int mark = entry.indexOf(QLatin1Char('?'));
    return mark < 0 ? entry : entry.mid(mark + 1);
}

} // namespace

// The order of the steps matters: the pages are made first, then put under the dialog by its
// layout, then connected, measured and filled. connectChanges and FormShow search the dialog's
// children, so they find nothing until the layout has taken the pages in.
Tfopcoes::Tfopcoes(OptionsActions& actions, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_actions(actions), m_boxes(boxes)
{
    setObjectName(QStringLiteral("fopcoes"));
    setWindowTitle(QStringLiteral("Tarnivelo - Opções"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Held as a callable that baeaddClick runs; an empty string means that no file was chosen.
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
    // Paired by index with PageCaptions(), whose size drives the loop below. Both lists need the
    // same order and length: one caption too many would read past the end of this array.
    QWidget* pages[] = {makeGeral(), makeTarifario(), makeTrafego(), makeExcepcoes(), makeAvisos(), makeMedidor(),
                        makeHint(),  makeInterface(), makeRelogio(), makeAutoExec(),  makeHttp(),   makeDynDns()};
    for (int index = 0; index < captions.size(); ++index) {
        // The caption without its leading space is the key that TreeView1Change matches against
        // the tree's text and that CurrentPage returns.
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
    // Connected before FormShow runs, whose choice of the first tree item then goes through
    // TreeView1Change like a choice by the user.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &Tfopcoes::TreeView1Change);
    connect(m_pages, &QStackedWidget::currentChanged, this, &Tfopcoes::interfacePageShown);
    connect(m_bok, &QPushButton::clicked, this, &Tfopcoes::bokClick);
    connect(m_bcancelar, &QPushButton::clicked, this, &Tfopcoes::reject);
    connect(m_baplicar, &QPushButton::clicked, this, &Tfopcoes::baplicarClick);
    connectChanges();

    // The notes of the Interface page come and go while the dialog is open: its size is the page's with all of them
    // shown, so that none is ever squeezed out.
    m_lpermissao->setText(permissionText());
    m_lrouters->setText(kNoRouter);
    // Wrapped labels make the height depend on the width, so the width is settled first and the
    // height is then asked for that width. The floor is 450 by 270: a hint of 430 still gives a
    // dialog 450 wide.
    const int width = std::max(layout->sizeHint().width(), 450);
    setFixedSize(
        width,
        std::max(layout->hasHeightForWidth() ? layout->heightForWidth(width) : layout->sizeHint().height(), 270));
    // Hidden here because FormShow does not touch this note; it decides the visibility of the
    // permission and NetworkManager notes itself.
    tell(m_lrouters, {});
    FormShow();
}

Tfopcoes::~Tfopcoes() = default;

// Shows the one dialog. When it is already open, the call brings it forward with whatever the user
// has typed in it and ignores both arguments; they count only for a new dialog.
Tfopcoes* Tfopcoes::Open(OptionsActions& actions, MessageBoxes& boxes)
{
    if (s_instance) {
        // Clears just the minimized bit, so the window's other states survive being brought back.
        s_instance->setWindowState(s_instance->windowState() & ~Qt::WindowMinimized);
        s_instance->show();
        s_instance->raise();
        s_instance->activateWindow();
        return s_instance;
    }
    // No parent is passed, so no other widget deletes this dialog; done() sees to that.
    s_instance = new Tfopcoes(actions, boxes);
    s_instance->show();
    s_instance->activateWindow();
    return s_instance;
}

// Null while no dialog exists.
Tfopcoes* Tfopcoes::Instance()
{
    return s_instance;
}

QStringList Tfopcoes::PageCaptions()
{
    return OptionPages();
}

// Suggestions only: the list they fill is editable, so another server can be typed in.
QStringList Tfopcoes::TimeServers()
{
    return {QStringLiteral("pool.ntp.org"),    QStringLiteral("europe.pool.ntp.org"),
            QStringLiteral("pt.pool.ntp.org"), QStringLiteral("0.pool.ntp.org"),
            QStringLiteral("time.google.com"), QStringLiteral("time.cloudflare.com"),
            QStringLiteral("time.nist.gov"),   QStringLiteral("ntp.ubuntu.com")};
}

// A leading space in a caption marks a page below the last caption without one. For example "A", "
// B", " C", "D" gives A with the children B and C, followed by D.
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
        // An item's text starts one indentation in at the top level and two in for a child: with
        // an indentation of 19, a child's caption 120 pixels wide needs 120 + 38 = 158.
        const int depth = caption.startsWith(QLatin1Char(' ')) ? 2 : 1;
        widest = std::max(widest,
                          m_tree->fontMetrics().horizontalAdvance(caption.trimmed()) + depth * m_tree->indentation());
    }
    // Adds the frame on both sides and 8 pixels of slack: 158 with a 1-pixel frame becomes 168.
    // Short captions still get 157.
    m_tree->setFixedWidth(std::max(157, widest + 2 * m_tree->frameWidth() + 8));
}

// Makes a new control at each call, so a page calls it once for a row. FormShow and Shown look up
// each row's control and use it unchecked, so a row added to the table also needs a page that
// makes its control. An unknown name ends the program at once, which brings a misspelling out the
// first time the dialog is built.
QWidget* Tfopcoes::field(const char* control)
{
    const OptionField* row = FindOptionField(QString::fromLatin1(control));
    if (!row) {
        qFatal("no setting control %s", control);
    }
    return makeControl(*row);
}

// Takes only controls made by field(): the row is looked up by the control's object name and used
// without a check.
QLabel* Tfopcoes::label(QWidget* control)
{
    return buddy(QString::fromUtf8(FindOptionField(control->objectName())->caption), control);
}

QWidget* Tfopcoes::makeGeral()
{
    auto* page = new QWidget;
    // The cast counts on the row's kind being Check. Another kind would give null here and fail at
    // the connect below; the other casts of field() results rest on their rows in the same way.
    m_cbautoresetot = qobject_cast<QCheckBox*>(field("cbautoresetot"));
    m_ediareset = field("ediareset");
    auto* bresetagora = button("bresetagora", QStringLiteral("&Reinicializar agora"));
    auto* reset = new QGroupBox(QStringLiteral("Reinicializar totais:"));
    auto* resetLayout = new QGridLayout(reset);
    resetLayout->addWidget(m_cbautoresetot, 0, 0);
    resetLayout->addWidget(m_ediareset, 0, 1);
    resetLayout->addWidget(bresetagora, 1, 0, 1, 2, Qt::AlignLeft);
    resetLayout->setColumnStretch(2, 1);

    QWidget* cbverifactauto = field("cbverifactauto");
    auto* bverif = button("bverif", QStringLiteral("&Verificar agora"));
    auto* update = new QGroupBox(QStringLiteral("Verificar se existem actualizações:"));
    auto* updateLayout = new QVBoxLayout(update);
    updateLayout->addWidget(cbverifactauto);
    updateLayout->addWidget(bverif, 0, Qt::AlignLeft);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(reset);
    layout->addWidget(update);
    layout->addStretch(1);
    connect(m_cbautoresetot, &QCheckBox::clicked, this, &Tfopcoes::cbautoresetotClick);
    // This button and the next act at once through the actions. Neither waits for Apply, and
    // Cancel does not undo them.
    connect(bresetagora, &QPushButton::clicked, this, &Tfopcoes::bresetagoraClick);
    connect(bverif, &QPushButton::clicked, this, &Tfopcoes::bverifClick);
    return page;
}

QWidget* Tfopcoes::makeTarifario()
{
    auto* page = new QWidget;
    // The rows hold only a caption and a kind of control; units such as the euro sign are added by
    // the page as plain labels and are not part of the value.
    QWidget* eppmn = field("eppmn");
    QWidget* eppme = field("eppme");
    auto* prices = new QGroupBox(QStringLiteral("Preço por minuto:"));
    auto* pricesLayout = new QGridLayout(prices);
    pricesLayout->addWidget(label(eppmn), 0, 0);
    pricesLayout->addWidget(eppmn, 0, 1);
    pricesLayout->addWidget(new QLabel(QStringLiteral("€")), 0, 2);
    pricesLayout->addWidget(label(eppme), 1, 0);
    pricesLayout->addWidget(eppme, 1, 1);
    pricesLayout->addWidget(new QLabel(QStringLiteral("€")), 1, 2);

    QWidget* ehipeco = field("ehipeco");
    QWidget* ehfpeco = field("ehfpeco");
    auto* economic = new QGroupBox(QStringLiteral("Período económico:"));
    auto* economicLayout = new QHBoxLayout(economic);
    economicLayout->addWidget(label(ehipeco));
    economicLayout->addWidget(ehipeco);
    economicLayout->addWidget(new QLabel(QStringLiteral("h ")));
    economicLayout->addWidget(label(ehfpeco));
    economicLayout->addWidget(ehfpeco);
    economicLayout->addWidget(new QLabel(QStringLiteral("h ")));
    economicLayout->addStretch(1);

    QWidget* etempini = field("etempini");
    QWidget* ecustini = field("ecustini");
    auto* initial = new QGroupBox(QStringLiteral("Período inicial:"));
    auto* initialLayout = new QGridLayout(initial);
    initialLayout->addWidget(label(etempini), 0, 0);
    initialLayout->addWidget(etempini, 0, 1);
    initialLayout->addWidget(new QLabel(QStringLiteral("seg.")), 0, 2);
    initialLayout->addWidget(label(ecustini), 1, 0);
    initialLayout->addWidget(ecustini, 1, 1);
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
    // Both arrays run parallel to the captions in rows below, so the three have to be reordered
    // together.
    QWidget* included[] = {field("Etrafincnac"), field("Etrafincint"), field("Etrafinctot")};
    QWidget* additional[] = {field("Etrafadnac"), field("Etrafadint"), field("Etrafadtot")};
    QWidget* Etrafbloco = field("Etrafbloco");
    QWidget* CBtrafconsidup = field("CBtrafconsidup");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Tráfego incluído")), 0, 1, 1, 2, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("Tráfego adicional")), 0, 3, 1, 2, Qt::AlignCenter);
    const QString rows[] = {QStringLiteral("Nacional:"), QStringLiteral("Internacional:"),
                            QStringLiteral("Total/Indif.:")};
    // Grid row 0 holds the two headings, each spanning a value column and its unit column, so
    // entry 0 goes to grid row 1.
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(rows[row]), row + 1, 0);
        grid->addWidget(included[row], row + 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("MB")), row + 1, 2);
        grid->addWidget(additional[row], row + 1, 3);
        grid->addWidget(new QLabel(QStringLiteral("€/bloco")), row + 1, 4);
    }
    auto* block = new QHBoxLayout;
    block->addWidget(label(Etrafbloco));
    block->addWidget(Etrafbloco);
    block->addWidget(new QLabel(QStringLiteral("MB")));
    block->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(grid);
    layout->addLayout(block);
    layout->addWidget(CBtrafconsidup);
    layout->addStretch(1);
    return page;
}

QWidget* Tfopcoes::makeExcepcoes()
{
    auto* page = new QWidget;
    QWidget* cbnctp = field("cbnctp");
    QWidget* enctpi = field("enctpi");
    QWidget* enctpim = field("enctpim");
    QWidget* enctpf = field("enctpf");
    QWidget* enctpfm = field("enctpfm");
    auto* grid = new QGridLayout;
    grid->addWidget(label(enctpi), 0, 0);
    grid->addWidget(enctpi, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("h ")), 0, 2);
    // Hour and minute are two separate settings under one caption, whose shortcut leads to the
    // hour.
    grid->addWidget(enctpim, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("m")), 0, 4);
    grid->addWidget(label(enctpf), 1, 0);
    grid->addWidget(enctpf, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("h ")), 1, 2);
    grid->addWidget(enctpfm, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("m")), 1, 4);
    grid->setColumnStretch(5, 1);
    // The left margin sets the hours in under the check box above them.
    grid->setContentsMargins(20, 0, 0, 0);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(cbnctp);
    layout->addLayout(grid);
    layout->addWidget(field("cbexceptfdsfer"));
    layout->addWidget(field("cbnctfds"));
    layout->addWidget(field("cbnctconsini"));
    layout->addStretch(1);
    return page;
}

QWidget* Tfopcoes::makeAvisos()
{
    auto* page = new QWidget;
    QWidget* elimiares = field("elimiares");
    QWidget* eorcamento = field("eorcamento");
    auto* grid = new QGridLayout;
    grid->addWidget(label(elimiares), 0, 0);
    grid->addWidget(elimiares, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("% do incluído")), 0, 2);
    grid->addWidget(label(eorcamento), 1, 0);
    grid->addWidget(eorcamento, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("€")), 1, 2);
    grid->setColumnStretch(1, 1);
    auto* help = new QLabel(QStringLiteral("Limiares de 1 a 1000, separados por vírgulas (ex.: 80, 100). "
                                           "Sem orçamento, deixe o campo vazio."));
    help->setWordWrap(true);
    auto* btestaviso = button("btestaviso", QStringLiteral("&Testar"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(field("cbavisos"));
    layout->addLayout(grid);
    layout->addWidget(help);
    layout->addWidget(btestaviso, 0, Qt::AlignLeft);
    layout->addStretch(1);
    // Nothing typed on this page is passed along, so the test does not depend on values that are
    // still to be applied.
    connect(btestaviso, &QPushButton::clicked, this, [this] { m_actions.SendTestAviso(); });
    return page;
}

QWidget* Tfopcoes::makeMedidor()
{
    auto* page = new QWidget;
    QWidget* Etempactmv = field("Etempactmv");
    QWidget* Emaxvdown = field("Emaxvdown");
    QWidget* Emaxvup = field("Emaxvup");
    QWidget* cbmvauto = field("cbmvauto");
    QWidget* cbmvtray = field("cbmvtray");
    auto* refresh = new QHBoxLayout;
    refresh->addWidget(label(Etempactmv));
    refresh->addWidget(Etempactmv);
    refresh->addWidget(new QLabel(QStringLiteral("seg.")));
    refresh->addStretch(1);
    auto* maxima = new QGroupBox(QStringLiteral("Valores máximos (para os gráficos)"));
    auto* grid = new QGridLayout(maxima);
    grid->addWidget(label(Emaxvdown), 0, 0);
    grid->addWidget(Emaxvdown, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("KB/s")), 0, 2);
    grid->addWidget(label(Emaxvup), 1, 0);
    grid->addWidget(Emaxvup, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("KB/s")), 1, 2);
    grid->addWidget(cbmvauto, 2, 0, 1, 3);
    grid->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(refresh);
    layout->addWidget(maxima);
    layout->addWidget(cbmvtray);
    layout->addStretch(1);
    return page;
}

QWidget* Tfopcoes::makeHint()
{
    auto* page = new QWidget;
    auto* caption = new QLabel(QStringLiteral(
        "Defina o que deseja que seja mostrado no hint do\nicon na barra de tarefas e no Mini-visualizador"));
    caption->setAlignment(Qt::AlignCenter);
    m_Ehintfmt = qobject_cast<QLineEdit*>(field("Ehintfmt"));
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
        // The index becomes the button's id, and RGmostrahintClick switches on these ids.
        // Reordering the captions means changing its cases, and its counters array for the traffic
        // group below.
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
    // Opens up only once one of the two traffic entries, 2 or 3, is chosen.
    m_RGmostrahittraf->setEnabled(false);
    auto* groups = new QHBoxLayout;
    groups->addWidget(m_RGmostrahint, 3);
    groups->addWidget(m_RGmostrahittraf, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(caption);
    layout->addWidget(m_Ehintfmt);
    layout->addLayout(groups);
    layout->addStretch(1);
    // These buttons only write ready-made formats into m_Ehintfmt, which holds the actual setting.
    // FormShow does not derive them from the stored format, so a new dialog starts with none of
    // them chosen.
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
    m_lpermissao = problemLabel("lpermissao");
    m_rbrouter = new QRadioButton(QStringLiteral("Router da rede (UPnP)"));
    m_rbrouter->setObjectName(QStringLiteral("rbrouter"));
    m_cbrouters = new QComboBox;
    m_cbrouters->setObjectName(QStringLiteral("cbrouters"));
    m_bprocurar = button("bprocurar", QStringLiteral("&Procurar"));
    m_lrouters = problemLabel("lrouters");
    m_CBlimitadas = qobject_cast<QCheckBox*>(field("CBlimitadas"));
    m_llimitadas = new QLabel(QStringLiteral("Requer o NetworkManager, que indica as ligações com tráfego limitado."));
    m_llimitadas->setObjectName(QStringLiteral("llimitadas"));
    m_llimitadas->setWordWrap(true);
    // Under the box's text, so that it reads as the box's own note.
    m_llimitadas->setContentsMargins(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                         style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing),
                                     0, 0, 0);

    auto* layout = new QVBoxLayout(page);
    // The four source buttons exclude one another because they share the page as their parent.
    // Moving one into a group box would let two be chosen at the same time.
    layout->addWidget(m_rbras);
    layout->addWidget(m_rbrede);
    layout->addWidget(m_cbplaca);
    layout->addWidget(m_rbwpcap);
    layout->addWidget(m_cbadapters);
    layout->addWidget(m_lpermissao);
    layout->addWidget(m_rbrouter);
    auto* routers = new QHBoxLayout;
    routers->addWidget(m_cbrouters, 1);
    routers->addWidget(m_bprocurar);
    layout->addLayout(routers);
    layout->addWidget(m_lrouters);
    auto* metered = new QVBoxLayout;
    metered->setSpacing(0);
    metered->addWidget(m_CBlimitadas);
    metered->addWidget(m_llimitadas);
    layout->addLayout(metered);
    layout->addWidget(field("CBdetrecon"));
    layout->addStretch(1);
    for (QRadioButton* radio : {m_rbras, m_rbrede, m_rbwpcap, m_rbrouter}) {
        // clicked comes from the user alone, so the setChecked calls in FormShow do not run
        // sourceClick and change nothing by themselves.
        connect(radio, &QRadioButton::clicked, this, &Tfopcoes::sourceClick);
    }
    connect(m_bprocurar, &QPushButton::clicked, this, &Tfopcoes::bprocurarClick);
    // Remembered so that interfacePageShown can tell when this page comes up.
    m_interfacePage = page;
    return page;
}

QWidget* Tfopcoes::makeRelogio()
{
    auto* page = new QWidget;
    auto* caption = new QLabel(QStringLiteral("Acertar o relógio do computador através da Internet"));
    caption->setWordWrap(true);
    m_erserv = qobject_cast<QComboBox*>(field("erserv"));
    m_erserv->setEditable(true);
    // Pressing Enter after typing a server's name does not add it to the list.
    m_erserv->setInsertPolicy(QComboBox::NoInsert);
    m_erserv->addItems(TimeServers());
    m_erport = qobject_cast<QLineEdit*>(field("erport"));
    QWidget* cbaeacertrelog = field("cbaeacertrelog");
    m_bacertrelog = button("bacertrelog", QStringLiteral("Acertar &relógio agora"));
    m_arok = status("arok");
    auto* grid = new QGridLayout;
    grid->addWidget(label(m_erserv), 0, 0);
    grid->addWidget(m_erserv, 0, 1);
    grid->addWidget(label(m_erport), 1, 0);
    grid->addWidget(m_erport, 1, 1, Qt::AlignLeft);
    m_erport->setMaximumWidth(70);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(caption);
    layout->addLayout(grid);
    layout->addWidget(cbaeacertrelog);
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
    // Both signals are needed: a click on the current entry can change its selection without
    // changing the row, while the arrow keys change the row without a click.
    connect(m_lbae, &QListWidget::itemClicked, this, &Tfopcoes::lbaeClick);
    connect(m_lbae, &QListWidget::currentRowChanged, this, &Tfopcoes::lbaeClick);
    // textEdited reports typing only. With textChanged, the text that lbaeClick puts in would be
    // written back to the entry and count as a change by the user.
    connect(m_eae, &QLineEdit::textEdited, this, &Tfopcoes::eaeChange);
    connect(baeadd, &QPushButton::clicked, this, &Tfopcoes::baeaddClick);
    connect(baerem, &QPushButton::clicked, this, &Tfopcoes::baeremClick);
    connect(baetest, &QPushButton::clicked, this, &Tfopcoes::baetestClick);
    return page;
}

QWidget* Tfopcoes::makeHttp()
{
    auto* page = new QWidget;
    QWidget* cbactivhttp = field("cbactivhttp");
    QWidget* ehttpport = field("ehttpport");
    ehttpport->setMaximumWidth(70);
    QWidget* ehttppwd = field("ehttppwd");
    auto* Button1 = button("Button1", QStringLiteral("&Testar"));
    m_lhttperro = problemLabel("lhttperro");
    auto* grid = new QGridLayout;
    grid->addWidget(label(ehttpport), 0, 0);
    grid->addWidget(ehttpport, 0, 1, Qt::AlignLeft);
    grid->addWidget(label(ehttppwd), 1, 0);
    grid->addWidget(ehttppwd, 1, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(cbactivhttp);
    layout->addLayout(grid);
    layout->addWidget(Button1, 0, Qt::AlignLeft);
    layout->addWidget(m_lhttperro);
    layout->addStretch(1);
    connect(Button1, &QPushButton::clicked, this, &Tfopcoes::Button1Click);
    return page;
}

QWidget* Tfopcoes::makeDynDns()
{
    auto* page = new QWidget;
    m_cbdyndns = qobject_cast<QComboBox*>(field("cbdyndns"));
    m_edyndnshost = qobject_cast<QLineEdit*>(field("edyndnshost"));
    m_edyndnsuser = qobject_cast<QLineEdit*>(field("edyndnsuser"));
    m_edyndnspass = qobject_cast<QLineEdit*>(field("edyndnspass"));
    QWidget* cbaedyndns = field("cbaedyndns");
    m_bdyndns = button("bdyndns", QStringLiteral("Ac&tualizar agora"));
    m_Ldyndnsres = status("Ldyndnsres");
    auto* grid = new QGridLayout;
    grid->addWidget(label(m_cbdyndns), 0, 0);
    grid->addWidget(m_cbdyndns, 0, 1);
    grid->addWidget(label(m_edyndnshost), 1, 0);
    grid->addWidget(m_edyndnshost, 1, 1);
    grid->addWidget(label(m_edyndnsuser), 2, 0);
    grid->addWidget(m_edyndnsuser, 2, 1);
    grid->addWidget(label(m_edyndnspass), 3, 0);
    grid->addWidget(m_edyndnspass, 3, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(grid);
    layout->addWidget(cbaedyndns);
    layout->addWidget(m_bdyndns, 0, Qt::AlignHCenter);
    layout->addWidget(m_Ldyndnsres);
    layout->addStretch(1);
    // Fires for changes made by the program too, which is why FormShow blocks the list's signals
    // while filling it and calls cbdyndnsChange itself once at the end.
    connect(m_cbdyndns, &QComboBox::currentIndexChanged, this, &Tfopcoes::cbdyndnsChange);
    connect(m_bdyndns, &QPushButton::clicked, this, &Tfopcoes::bdyndnsClick);
    return page;
}

// Makes edits to the settings enable Apply. It needs the pages to be children of the dialog
// already. The source buttons and the AutoExec list are not covered here; their own handlers call
// Alteracao.
void Tfopcoes::connectChanges()
{
    for (QLineEdit* line : findChildren<QLineEdit*>()) {
        // Spin boxes and editable lists contain a line edit of their own, and they report through
        // their own signals below. m_eae is left out because its text also changes when another
        // entry is selected; eaeChange reports the real edits.
        if (line != m_eae && !qobject_cast<QAbstractSpinBox*>(line->parent()) &&
            !qobject_cast<QComboBox*>(line->parent())) {
            connect(line, &QLineEdit::textChanged, this, &Tfopcoes::Alteracao);
        }
    }
    for (QSpinBox* box : findChildren<QSpinBox*>()) {
        connect(box, &QSpinBox::valueChanged, this, &Tfopcoes::Alteracao);
    }
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        // This box has its own handler, which calls Alteracao after enabling or disabling the day.
        if (box != m_cbautoresetot) {
            connect(box, &QCheckBox::clicked, this, &Tfopcoes::Alteracao);
        }
    }
    // activated comes only from a choice by the user, so refilling these lists in FormShow,
    // bprocurarClick or fillRouters does not enable Apply.
    connect(m_cbplaca, &QComboBox::activated, this, &Tfopcoes::Alteracao);
    connect(m_cbadapters, &QComboBox::activated, this, &Tfopcoes::Alteracao);
    connect(m_cbrouters, &QComboBox::activated, this, &Tfopcoes::Alteracao);
    // This list can be typed into, which activated would not report at each keystroke.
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

// Goes through the tree, so that the selected item and the visible page stay in step: the new
// current item makes TreeView1Change switch the page. A caption that is not in the tree changes
// nothing.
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
    // Matched by caption, since the tree is nested while the stack is flat and positions do not
    // correspond. Captions have to differ once trimmed, because the first match wins.
    for (int index = 0; index < m_pages->count(); ++index) {
        if (m_pages->widget(index)->property("caption").toString() == item->text(0).trimmed()) {
            m_pages->setCurrentIndex(index);
            return;
        }
    }
}

// Fills the dialog from the current settings. The lists it fills are cleared first, so running it
// again does not double their entries. The source is chosen after the lists, then the controls
// that depend on it are enabled, and Apply is disabled last of all.
void Tfopcoes::FormShow()
{
    const rules::Settings settings = m_actions.CurrentSettings();
    const OptionsShown shown = ShowOptions(settings);

    // The lists the running system fills come first, so that showing a setting chooses its item.
    {
        // Clearing and filling the list moves its current index, which would otherwise run
        // cbdyndnsChange for a service that is not the stored one.
        const QSignalBlocker blocker(m_cbdyndns);
        m_cbdyndns->clear();
        // A stored service no longer offered shows the first one.
        m_cbdyndns->addItems(m_actions.DnsServices());
    }
    for (const OptionField& field : OptionFields()) {
        QWidget* control = findChild<QWidget*>(QString::fromLatin1(field.control));
        // Showing a setting is no change of the user's.
        const QSignalBlocker blocker(control);
        putInto(control, shown.values.value(QString::fromLatin1(field.control)));
    }
    // Done by hand, because the box was set with its signals blocked and setChecked does not emit
    // clicked in any case.
    m_ediareset->setEnabled(m_cbautoresetot->isChecked());

    m_lbae->clear();
    for (const QString& entry : shown.lbae) {
        auto* item = new QListWidgetItem(entry, m_lbae);
        item->setToolTip(entry);
    }
    // Selects the last entry. For an empty list this is row -1, where the row may not change and
    // no signal comes, so lbaeClick is called directly to clear and disable the edit.
    m_lbae->setCurrentRow(m_lbae->count() - 1);
    lbaeClick();

    // Each entry holds the value it stores: interfaces by the names the adapter source finds them again, whatever
    // the text says of them. A stored interface that is absent now (a link not up yet) stays in the list, so
    // applying other settings does not quietly change the source.
    m_cbplaca->clear();
    m_cbplaca->addItem(kAutomatico, rules::AutomaticLink);
    for (const InterfaceChoice& choice : m_actions.Interfaces()) {
        m_cbplaca->addItem(interfaceText(choice), choice.name);
    }
    // With "ppp0" stored and the link down, the list gets an extra "ppp0" entry, so that Shown()
    // reads the same name back.
    if (!shown.placa.isEmpty() && m_cbplaca->findData(shown.placa) < 0) {
        m_cbplaca->addItem(shown.placa, shown.placa);
    }
    // findData gives -1 when nothing matches, and the list then shows no choice. sourceClick moves
    // it to the first entry if the user picks the network.
    m_cbplaca->setCurrentIndex(m_cbplaca->findData(shown.placa));
    // The link that carries the Internet need not be up yet, so the network can always be chosen.
    m_rbrede->setEnabled(true);

    const sources::tadapters devices = m_actions.CaptureDevices();
    m_cbadapters->clear();
    m_cbadapters->addItem(kAutomatico, rules::AutomaticLink);
    for (const sources::tadapter& device : devices) {
        m_cbadapters->addItem(device.description, device.name);
    }
    m_cbadapters->setCurrentIndex(m_cbadapters->findData(shown.adapter));
    // Capture can be picked only when at least one device was found; the automatic entry alone is
    // not enough.
    m_rbwpcap->setEnabled(!devices.empty());
    tell(m_lpermissao, m_actions.CaptureLacksPermission() ? permissionText() : QString());
    if (SearchingRouters()) {
        // The list says it is searching; the choice waits in its only entry.
        m_cbrouters->setItemData(0, shown.router);
    } else {
        fillRouters(shown.router);
    }
    tell(m_lhttperro, m_actions.HttpServerProblem());
    // The dial-up link can always be watched here.
    m_rbras->setEnabled(true);
    // Chosen first as the fallback: it stays when dial-up is the stored source, and also when
    // capture is stored but its button is disabled for lack of devices.
    m_rbras->setChecked(true);
    if (shown.source == rules::SourceMode::Adapter && m_rbrede->isEnabled()) {
        m_rbrede->setChecked(true);
    }
    if (shown.source == rules::SourceMode::Capture && m_rbwpcap->isEnabled()) {
        m_rbwpcap->setChecked(true);
    }
    if (shown.source == rules::SourceMode::Router) {
        m_rbrouter->setChecked(true);
    }
    m_networkManagerPresent = m_actions.NetworkManagerPresent();
    m_llimitadas->setVisible(!m_networkManagerPresent);
    // Has to follow the choice of the source and the NetworkManager check above, as it reads both.
    enableSourceControls();

    // Empties the fields the chosen service does not use.
    cbdyndnsChange();

    m_tree->expandAll();
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
    m_tree->setFocus();
    // Has to come last: cbdyndnsChange above calls Alteracao, which would leave Apply enabled in a
    // dialog nobody has touched.
    m_baplicar->setEnabled(false);
}

// Collects the dialog's contents in the form that FormShow received them from ShowOptions. It
// changes nothing, and the values are not yet checked.
OptionsShown Tfopcoes::Shown() const
{
    OptionsShown shown;
    for (const OptionField& field : OptionFields()) {
        const QString control = QString::fromLatin1(field.control);
        shown.values.insert(control, valueIn(findChild<QWidget*>(control)));
    }
    // Only one of the buttons can be checked, so the order of the tests does not matter; dial-up
    // is what remains.
    shown.source = m_rbrouter->isChecked()  ? rules::SourceMode::Router
                   : m_rbwpcap->isChecked() ? rules::SourceMode::Capture
                   : m_rbrede->isChecked()  ? rules::SourceMode::Adapter
                                            : rules::SourceMode::DialUp;
    // The data of an entry is the value to store, while its text is only for reading. A list
    // without a choice gives an empty string. During a router search the placeholder entry carries
    // the earlier choice, so applying in the middle of one keeps it.
    shown.placa = m_cbplaca->currentData().toString();
    shown.adapter = m_cbadapters->currentData().toString();
    shown.router = m_cbrouters->currentData().toString();
    for (int row = 0; row < m_lbae->count(); ++row) {
        shown.lbae.append(m_lbae->item(row)->text());
    }
    return shown;
}

// Returns whether the settings were applied. ApplyOptions compares the dialog with the settings
// now in force and says what differs; no action that changes anything is called until it has
// accepted all the values.
bool Tfopcoes::baplicarClick()
{
    const rules::Settings current = m_actions.CurrentSettings();
    const OptionsApplied applied = ApplyOptions(Shown(), current);
    if (!applied.valid) {
        // A row of 0 or more points at an entry of the AutoExec list. Selecting it shows the user
        // which one was refused.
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
    // There is a third outcome, in which the running capture is left alone. This step and the end
    // of the connection come before ApplySettings hands over the new settings.
    if (applied.capture == OptionsApplied::Capture::Switch) {
        m_actions.SwitchCapture(top.adapter);
    } else if (applied.capture == OptionsApplied::Capture::Stop) {
        m_actions.StopCapture();
    }
    // Changing something else, such as a price, leaves the current connection running.
    if (applied.sourceChanged) {
        m_actions.EndConnection();
    }
    m_actions.ApplySettings(applied.settings);
    m_baplicar->setEnabled(false);
    if (!top.mvtray) {
        m_actions.ShowIdleTrayIcon();
    }
    QString httpProblem;
    // The server and the address watch are started or stopped at each apply, even when their
    // settings have not changed, so these calls have to bear being repeated.
    if (top.activhttp) {
        httpProblem = m_actions.StartHttpServer(top.httpport);
    } else {
        m_actions.StopHttpServer();
    }
    if (top.detrecon) {
        m_actions.StartAddressWatch();
    } else {
        m_actions.StopAddressWatch();
    }
    // A server that does not listen would otherwise go unnoticed: the page it serves simply never answers. The box
    // comes once everything is applied; the page keeps saying it until the server listens.
    tell(m_lhttperro, httpProblem);
    if (!httpProblem.isEmpty()) {
        m_boxes.ShowError(kCaption, httpProblem);
    }
    // A server that failed to start still counts as applied, so OK closes the dialog after the
    // message.
    return true;
}

// The page comes up before the message, so the user sees the field while reading about it, and the
// focus is set after the box closes because a field on a hidden page could not take it.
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
    // A refused value leaves the dialog open for the user to correct it.
    if (baplicarClick()) {
        accept();
    }
}

// OK, Cancel and the window's close button all end up here. The dialog is deleted later rather
// than at once, because a handler of one of its own buttons may still be running.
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
    // The network chosen with no interface yet follows the Internet, rather than applying as no source at all.
    if (m_rbrede->isChecked() && m_cbplaca->currentIndex() < 0) {
        // Entry 0 is the automatic one, which FormShow adds first; fillRouters does the same for
        // the router list below.
        m_cbplaca->setCurrentIndex(0);
    }
    // So does the router chosen with none yet; during a search, the choice waits in the list's only entry.
    if (m_rbrouter->isChecked() && m_cbrouters->currentData().toString().isEmpty()) {
        if (SearchingRouters()) {
            m_cbrouters->setItemData(0, kAutomaticRouter);
        } else {
            m_cbrouters->setCurrentIndex(0);
        }
    }
    enableSourceControls();
    Alteracao();
}

// Depends on the chosen source, on whether a search is running and on m_networkManagerPresent, so
// it has to be called again after any of them changes.
void Tfopcoes::enableSourceControls()
{
    m_cbplaca->setEnabled(m_rbrede->isChecked());
    m_cbadapters->setEnabled(m_rbwpcap->isChecked());
    // During a search the list holds only the notice that it is searching, and a second search
    // could not start, so both controls are disabled.
    m_cbrouters->setEnabled(m_rbrouter->isChecked() && !SearchingRouters());
    m_bprocurar->setEnabled(m_rbrouter->isChecked() && !SearchingRouters());
    // The network manager says which of this computer's links are metered; it knows nothing of the router's line.
    m_CBlimitadas->setEnabled(m_networkManagerPresent && (m_rbrede->isChecked() || m_rbwpcap->isChecked()));
}

void Tfopcoes::interfacePageShown()
{
    // The search takes seconds and asks the network: not done for a dialog whose page is never looked at.
    if (m_pages->currentWidget() == m_interfacePage && !m_routersSearched) {
        bprocurarClick();
    }
}

void Tfopcoes::bprocurarClick()
{
    // routersFound takes its result from m_routerSearch, so a second search must not replace the
    // watcher of the first.
    if (SearchingRouters()) {
        return;
    }
    // Set at the start rather than at the end, so that leaving the page and coming back does not
    // set off another search. The button can still start one.
    m_routersSearched = true;
    // Read before the list is cleared and then stored in the placeholder entry, from where Shown()
    // and routersFound pick it up.
    const QString chosen = m_cbrouters->currentData().toString();
    m_cbrouters->clear();
    m_cbrouters->addItem(QStringLiteral("A procurar routers…"), chosen);
    m_cbrouters->setCurrentIndex(0);
    tell(m_lrouters, {});
    m_routerSearch = new QFutureWatcher<QList<sources::RouterFound>>(this);
    // Connected before the future is set, so that a search that ends quickly is not missed.
    connect(m_routerSearch, &QFutureWatcherBase::finished, this, &Tfopcoes::routersFound);
    // The worker gets the actions and hands back values only, so a dialog closed meanwhile leaves it nothing to
    // touch.
    OptionsActions* actions = &m_actions;
    // FindRouters runs on a thread of the global pool, possibly beyond the life of the dialog. The
    // actions object therefore has to outlive the search, and that method has to be callable from
    // another thread.
    m_routerSearch->setFuture(QtConcurrent::run([actions] { return actions->FindRouters(); }));
    // Has to follow the creation of the watcher, so that the list and the button are disabled for
    // the search.
    enableSourceControls();
}

// Waits for everything in the global pool, where QtConcurrent::run puts the searches, and so for
// unrelated jobs as well. After it no search still uses the actions. It does not run routersFound,
// which needs the event loop.
void Tfopcoes::WaitForRouterSearches()
{
    QThreadPool::globalInstance()->waitForDone();
}

void Tfopcoes::routersFound()
{
    m_routersFound = m_routerSearch->result();
    // Deleted later because this slot runs from the watcher's own signal. The pointer is cleared
    // before enableSourceControls below, which would otherwise keep the list disabled.
    m_routerSearch->deleteLater();
    m_routerSearch = nullptr;
    // The choice comes from the placeholder entry, where sourceClick may have replaced it during
    // the search. It is a string of its own by the time fillRouters clears the list.
    fillRouters(m_cbrouters->currentData().toString());
    tell(m_lrouters, m_routersFound.isEmpty() ? kNoRouter : QString());
    enableSourceControls();
}

void Tfopcoes::fillRouters(const QString& chosen)
{
    m_cbrouters->clear();
    m_cbrouters->addItem(QStringLiteral("Automático"), kAutomaticRouter);
    for (const sources::RouterFound& router : m_routersFound) {
        // A router without a name shows its URL; the URL is what gets stored in either case.
        m_cbrouters->addItem(router.name.isEmpty() ? router.url : router.name, router.url);
    }
    // A router that did not answer this time (switched off, or on another network now) stays the choice, so that
    // applying other settings does not quietly change the source.
    if (!chosen.isEmpty() && m_cbrouters->findData(chosen) < 0) {
        m_cbrouters->addItem(chosen, chosen);
    }
    // "auto" gives the first entry. An empty choice that matches nothing gives -1, and no router
    // is shown as chosen.
    m_cbrouters->setCurrentIndex(m_cbrouters->findData(chosen));
}

// Turns the chosen buttons into a hint format. Both groups lead here, because a traffic format
// needs a button from each.
void Tfopcoes::RGmostrahintClick()
{
    const int show = m_mostrahint->checkedId();
    if (show < 0) {
        return;
    }
    // Entries 2 and 3 are the traffic of the current connection and of the month; the other three
    // need no counter.
    const bool traffic = show == 2 || show == 3;
    m_RGmostrahittraf->setEnabled(traffic);
    QString text;
    switch (show) {
    case 0: text = QStringLiteral("%custo%"); break;
    case 1: text = QStringLiteral("%totcusto%"); break;
    case 4: text = QStringLiteral("D: %vdown%, U: %vup%"); break;
    default: {
        // In the same order as the traffic captions in makeHint, since the button's id is the
        // index here.
        static const char* const counters[] = {"download", "upload", "downup", "downint", "downnac"};
        const int item = m_mostrahittraf->checkedId();
        // Traffic was chosen but no counter yet: the group is now enabled, and the format stays as
        // it was until a counter is clicked.
        if (item < 0) {
            return;
        }
        // Entry 3 with counter 2 gives "%totdownup%"; entry 2 with counter 0 gives "%download%".
        // The outer percent signs are part of the result.
        text = QStringLiteral("%%1%2%").arg(show == 3 ? QStringLiteral("tot") : QString(),
                                            QString::fromLatin1(counters[item]));
    }
    }
    // setText emits textChanged when the text differs, and that enables Apply through
    // connectChanges.
    m_Ehintfmt->setText(text);
}

// Brings the edit in line with the list. An entry can be current without being selected, so both
// are tested here and in the handlers below; with nothing selected the edit is emptied and
// disabled.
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
    // Each keystroke goes straight into the entry, because Shown() reads the list and not the
    // edit.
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
    // Deleting the item also takes it out of the list.
    delete item;
    // Leaves nothing selected, so that a second click on Remove gives the warning rather than
    // removing the neighbouring entry.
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
    // Runs the entry as it stands in the list, including edits that have not been applied.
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
    // Takes what the fields hold now, applied or not. Those the service does not use are empty, as
    // cbdyndnsChange has cleared them.
    m_actions.UpdateDnsNow(m_cbdyndns->currentText(), m_edyndnsuser->text(), m_edyndnspass->text(),
                           m_edyndnshost->text());
}

// Enables the fields the chosen service uses and empties the others, so switching to a service
// without a password and back leaves the password blank. It ends by marking a change, which
// FormShow undoes after calling it.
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
    // Uses the port of the settings in force, not one just typed, so a new port has to be applied
    // before it can be tested.
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_actions.CurrentSettings().top.httpport)));
}

// Disables the button until clockSettingEnded, so each call needs that one to follow, after a
// failure too.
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

// Works like the clock's pair: dynDnsEnded has to follow, whatever the outcome, for the button to
// become usable again.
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
