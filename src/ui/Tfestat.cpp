#include "ui/Tfestat.h"

#include "rules/Accounting.h"
#include "rules/Calendar.h"
#include "rules/Formatting.h"
#include "rules/MonthSoFar.h"
#include "ui/FormFont.h"
#include "ui/WindowPlacement.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>

#include <algorithm>
#include <limits>

namespace tarnivelo::ui {

namespace {
constexpr int kRowCaption = 16; // the "Download" and "Upload" column captions
constexpr int kRowNac = 36;
constexpr int kRowInt = 56;
constexpr int kRowTotal = 76;
constexpr int kColDownload = 207;
constexpr int kColUpload = 279;
constexpr int kCounterWidth = 70;
constexpr int kValueLeft = 56;
constexpr int kValueWidth = 61;
constexpr int kBevelLeft = 127;
constexpr int kSpeedWidth = 69;
constexpr int kMeterPanelInside = 71; // the meter panel is 73 wide with its border

// The widest text each kind of label shows. Every digit is as wide as any other, so the longest output of a
// format is its widest. Speeds are 32-bit counts of bytes a second; durations wrap at 65 535 hours; money and
// traffic are held to five digits before the point (99 999.99 € and GB), beyond any month on one line.
QStringList widestSpeeds()
{
    return {rules::FormatSpeed(1048575), rules::FormatSpeed(std::numeric_limits<quint32>::max())};
}

QStringList widestValues()
{
    return {rules::FormatDuration(65535u * 3600u + 3599u), QStringLiteral("23:59:59"),
            rules::FormatMoney(99999.99) + QLatin1Char(' ') + rules::kEuro, rules::PeriodName(true),
            rules::PeriodName(false)};
}

QStringList widestCounters()
{
    return {rules::FormatBytes(1023), rules::FormatBytes(1048575), rules::FormatBytes(1073741823),
            rules::FormatBytes(static_cast<qint64>(99999.99 * 1073741824.0))};
}

int widestOf(const QFontMetrics& metrics, const QStringList& texts)
{
    int widest = 0;
    for (const QString& text : texts) {
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    return widest;
}

// Labels are 13 pixels high where the font allows; a taller desktop font gets the room it needs.
int labelHeight(const QWidget* widget)
{
    return std::max(13, widget->fontMetrics().height());
}

void setTextColor(QWidget* widget, TColor color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ToQColor(color));
    widget->setPalette(palette);
}

void setBackground(QWidget* widget, TColor color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A bordered panel; its children are placed relative to the inside of the border, as the layout gives them.
QFrame* panel(QWidget* parent, int left, int top, int width, int height)
{
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(1);
    frame->setGeometry(left, top, width, height);
    return frame;
}

// A legend square: the colour with a black outline.
QLabel* legendSquare(QWidget* parent, TColor color, int left, int top)
{
    QPixmap square(13, 13);
    square.fill(ToQColor(color));
    {
        QPainter painter(&square);
        painter.setPen(Qt::black);
        painter.drawRect(0, 0, 12, 12);
    }
    auto* label = new QLabel(parent);
    label->setPixmap(square);
    label->setGeometry(left, top, 13, 13);
    return label;
}

// round(speed / full scale × scale), the ratio held where an int holds it. A full scale of 0 (only through a
// hand-edited settings file) makes any speed a full one.
int scaled(quint32 speed, quint32 fullScale, int scale)
{
    if (fullScale == 0) {
        return speed > 0 ? scale : 0;
    }
    const double ratio = static_cast<double>(speed) / fullScale * scale;
    return RoundHalfEven(std::min(ratio, 1.0e6));
}

quint32 asDuration(qint64 seconds)
{
    return static_cast<quint32>(std::clamp<qint64>(seconds, 0, std::numeric_limits<quint32>::max()));
}

rules::TrafficCounters estimated(const rules::Calendar& calendar, const rules::TrafficCounters& counts,
                                 const rules::Moment& now)
{
    rules::TrafficCounters estimate;
    for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
        estimate[i] = calendar.EstimateMonthCount(counts[i], now);
    }
    return estimate;
}
} // namespace

Tfestat::Tfestat(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("festat"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Tarnivelo - Estatísticas"));
    setFont(FormFont());
    setFixedSize(409, 418);

    m_pageControl1 = new QTabWidget(this);
    m_pageControl1->setObjectName(QStringLiteral("PageControl1"));
    m_pageControl1->setGeometry(4, 4, 401, 409);

    // Page "Ligação actual".
    auto* tabSheet1 = new QWidget;
    tabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    m_pageControl1->addTab(tabSheet1, QStringLiteral("Ligação actual"));
    speedGroup(tabSheet1, QStringLiteral("Download"), 12, QStringLiteral("download"), clLime, clGreen, clLime,
               m_indicator1, m_vdownload, m_scope1);
    speedGroup(tabSheet1, QStringLiteral("Upload"), 136, QStringLiteral("upload"), clYellow, clOlive, clYellow,
               m_indicator2, m_vupload, m_scope2);

    auto* groupBox1 = new QGroupBox(tabSheet1);
    groupBox1->setObjectName(QStringLiteral("GroupBox1"));
    groupBox1->setGeometry(16, 260, 361, 101);
    FigureGroup& connection = counterGrid(groupBox1, QStringLiteral("L"), m_lcounters);
    connection.captions = {
        caption(groupBox1, QStringLiteral("Inicio:"), 12, 16), caption(groupBox1, QStringLiteral("Duração:"), 12, 36),
        caption(groupBox1, QStringLiteral("Período:"), 12, 56), caption(groupBox1, QStringLiteral("Custo:"), 12, 76)};
    m_linicio = value(groupBox1, QStringLiteral("Linicio"), kValueLeft, 16, kValueWidth);
    m_lduracao = value(groupBox1, QStringLiteral("Lduracao"), kValueLeft, 36, kValueWidth);
    m_lperiodo = value(groupBox1, QStringLiteral("Lperiodo"), kValueLeft, 56, kValueWidth);
    m_lcusto = value(groupBox1, QStringLiteral("Lcusto"), kValueLeft, 76, kValueWidth);
    connection.values = {m_linicio, m_lduracao, m_lperiodo, m_lcusto};

    // Page "Totais do mês".
    auto* tabSheet2 = new QWidget;
    tabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    m_pageControl1->addTab(tabSheet2, QStringLiteral("Totais do mês"));

    auto* groupBox3 = new QGroupBox(QStringLiteral("Totais"), tabSheet2);
    groupBox3->setObjectName(QStringLiteral("GroupBox3"));
    groupBox3->setGeometry(16, 12, 361, 101);
    FigureGroup& month = counterGrid(groupBox3, QStringLiteral("T"), m_tcounters);
    month.captions = {caption(groupBox3, QStringLiteral("Duração:"), 12, 36),
                      caption(groupBox3, QStringLiteral("Custo:"), 12, 56)};
    m_tduracao = value(groupBox3, QStringLiteral("Tduracao"), kValueLeft, 36, kValueWidth);
    m_tcusto = value(groupBox3, QStringLiteral("Tcusto"), kValueLeft, 56, kValueWidth);
    month.values = {m_tduracao, m_tcusto};

    auto* groupBox4 = new QGroupBox(tabSheet2);
    groupBox4->setObjectName(QStringLiteral("GroupBox4"));
    groupBox4->setGeometry(16, 124, 361, 125);
    m_simplePie1 = new SimplePieView(groupBox4);
    m_simplePie1->setObjectName(QStringLiteral("SimplePie1"));
    m_simplePie1->setControlGeometry(40, 32, 128, 64);
    m_simplePie1->control().setBasecolor(clFuchsia);
    m_simplePie1->control().setUsedcolor(clBlue);
    m_simplePie1->control().setPosition(64);
    legendSquare(groupBox4, clBlue, 216, 44);
    caption(groupBox4, QStringLiteral("Tempo decorrido"), 236, 44);
    legendSquare(groupBox4, clFuchsia, 216, 72);
    caption(groupBox4, QStringLiteral("Tempo restante"), 236, 72);

    auto* groupBox5 = new QGroupBox(QStringLiteral("Estimativa"), tabSheet2);
    groupBox5->setObjectName(QStringLiteral("GroupBox5"));
    groupBox5->setGeometry(16, 260, 361, 101);
    FigureGroup& estimate = counterGrid(groupBox5, QStringLiteral("E"), m_ecounters);
    estimate.captions = {caption(groupBox5, QStringLiteral("Duração:"), 12, 36),
                         caption(groupBox5, QStringLiteral("Custo:"), 12, 56)};
    m_eduracao = value(groupBox5, QStringLiteral("Eduracao"), kValueLeft, 36, kValueWidth);
    m_ecusto = value(groupBox5, QStringLiteral("Ecusto"), kValueLeft, 56, kValueWidth);
    estimate.values = {m_eduracao, m_ecusto};

    m_pageControl1->setCurrentIndex(0);
    fitToFont();

    // The graphs' first picture has the colours set above.
    m_scope1->control().Clear();
    m_scope2->control().Clear();

    // Escape closes the window whichever control has the focus: the window sees keys before its controls.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

QGroupBox* Tfestat::speedGroup(QWidget* page, const QString& title, int top, const QString& suffix, TColor foreground,
                               TColor gridcolor, TColor linecolor, IndicatorView*& indicator, QLabel*& speed,
                               ScopeView*& scope)
{
    const bool down = suffix == QLatin1String("download");
    auto* group = new QGroupBox(title, page);
    group->setObjectName(down ? QStringLiteral("GroupBox7") : QStringLiteral("GroupBox8"));
    group->setGeometry(16, top, 361, 113);

    // The speed shows whole under the meter: a font wider than the layout's widens the panel, never cuts it.
    const int speedWidth = std::max(kSpeedWidth, widestOf(fontMetrics(), widestSpeeds()));
    const int growth = std::max(0, speedWidth - kMeterPanelInside);
    QFrame* meterPanel = panel(group, 12, 20, 73 + growth, 81);
    meterPanel->setObjectName(down ? QStringLiteral("Panel2") : QStringLiteral("Panel3"));
    setBackground(meterPanel, clBlack);
    const int inside = meterPanel->frameWidth();
    indicator = new IndicatorView(meterPanel);
    indicator->setObjectName(down ? QStringLiteral("Indicator1") : QStringLiteral("Indicator2"));
    indicator->setControlGeometry(inside + 13 + growth / 2, inside + 8, 43, 45);
    indicator->control().setBackground(clBlack);
    indicator->control().setForeground(foreground);
    indicator->control().setPosition(0);

    speed = new QLabel(QStringLiteral("0.00 KB/s"), meterPanel);
    speed->setObjectName(QStringLiteral("V") + suffix);
    speed->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setTextColor(speed, foreground);
    speed->setGeometry(inside, inside + 56, speedWidth, labelHeight(speed));

    QFrame* graphPanel = panel(group, 96 + growth, 20, 250 + 2 * inside, 77 + 2 * inside);
    graphPanel->setObjectName(down ? QStringLiteral("Panel1") : QStringLiteral("Panel4"));
    scope = new ScopeView(graphPanel);
    scope->setObjectName(down ? QStringLiteral("Scope1") : QStringLiteral("Scope2"));
    scope->setAttribute(Qt::WA_OpaquePaintEvent);
    TScope& graph = scope->control();
    graph.setSize(250, 77);
    scope->setControlGeometry(inside, inside, 250, 77);
    graph.setBaseline(0);
    graph.setGridsize(12);
    graph.setActive(false);
    graph.setPosition(50);
    graph.setInterval(100);
    graph.setColor(clBlack);
    graph.setGridcolor(gridcolor);
    graph.setLinecolor(linecolor);
    graph.setBasecolor(clRed);
    return group;
}

QLabel* Tfestat::caption(QWidget* parent, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->adjustSize();
    label->move(left, top);
    return label;
}

QLabel* Tfestat::value(QWidget* parent, const QString& name, int left, int top, int width)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setGeometry(left, top, width, labelHeight(label));
    return label;
}

Tfestat::FigureGroup& Tfestat::counterGrid(QGroupBox* group, const QString& prefix, std::array<QLabel*, 6>& labels)
{
    FigureGroup& figures = m_figureGroups.emplace_back();
    figures.box = group;
    figures.bevel = new QFrame(group);
    figures.bevel->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    // The line stays inside the group's frame, which a caption pushes down under some styles.
    const int bevelTop = std::max(12, group->contentsRect().top() + 2);
    figures.bevel->setGeometry(kBevelLeft, bevelTop, 3, group->height() - 8 - bevelTop);

    for (int column = 0; column < 2; ++column) {
        auto* header = new QLabel(column == 0 ? QStringLiteral("Download") : QStringLiteral("Upload"), group);
        header->setAlignment(Qt::AlignRight | Qt::AlignTop);
        header->setGeometry(column == 0 ? kColDownload : kColUpload, kRowCaption, kCounterWidth, labelHeight(header));
        figures.headers[column] = header;
    }
    figures.rowCaptions = {caption(group, QStringLiteral("Nacional:"), 140, kRowNac),
                           caption(group, QStringLiteral("Internacional:"), 140, kRowInt),
                           caption(group, QStringLiteral("Total/Indif.:"), 140, kRowTotal)};

    const int rows[] = {kRowTotal, kRowTotal, kRowNac, kRowNac, kRowInt, kRowInt};
    for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
        const int left = i % 2 == 0 ? kColDownload : kColUpload;
        labels[i] =
            value(group, prefix + QLatin1String(rules::TrafficCounters::Names[i]), left, rows[i], kCounterWidth);
    }
    figures.counters = labels;
    return figures;
}

void Tfestat::fitToFont()
{
    // The layout was made for Tahoma. With a wider font a value label gives up room on its left to its caption as
    // long as it still holds its widest figure; the columns move right, widening the groups and the window, only
    // when a caption and that figure no longer fit side by side.
    const QFontMetrics metrics = fontMetrics();
    int captionRight = 0;
    int rowCaptionWidth = 0;
    for (const FigureGroup& figures : m_figureGroups) {
        for (const QLabel* label : figures.captions) {
            captionRight = std::max(captionRight, label->x() + label->width());
        }
        for (const QLabel* label : figures.rowCaptions) {
            rowCaptionWidth = std::max(rowCaptionWidth, label->width());
        }
    }
    const int valueLeft = std::max(kValueLeft, captionRight);
    const int valueWidth =
        std::max(kValueLeft + kValueWidth, valueLeft + widestOf(metrics, widestValues())) - valueLeft;
    const int bevelLeft = std::max(kBevelLeft, valueLeft + valueWidth + (kBevelLeft - kValueLeft - kValueWidth));
    const int rowCaptionLeft = bevelLeft + 13;
    const int counterWidth = std::max(kCounterWidth, widestOf(metrics, widestCounters()));
    const int downloadLeft = std::max(kColDownload, rowCaptionLeft + rowCaptionWidth);
    const int uploadLeft =
        std::max(kColUpload, downloadLeft + counterWidth + (kColUpload - kColDownload - kCounterWidth));
    // The graphs' panels, moved right by a wide speed under the meter, keep their margin too.
    const int graphRight =
        std::max(m_scope1->parentWidget()->geometry().right(), m_scope2->parentWidget()->geometry().right());
    const int groupWidth = std::max({361, uploadLeft + counterWidth + 12, graphRight + 1 + 13});

    for (const FigureGroup& figures : m_figureGroups) {
        for (QLabel* label : figures.values) {
            label->setGeometry(valueLeft, label->y(), valueWidth, label->height());
        }
        figures.bevel->move(bevelLeft, figures.bevel->y());
        for (QLabel* label : figures.rowCaptions) {
            label->move(rowCaptionLeft, label->y());
        }
        for (int column = 0; column < 2; ++column) {
            figures.headers[column]->setGeometry(column == 0 ? downloadLeft : uploadLeft, figures.headers[column]->y(),
                                                 counterWidth, figures.headers[column]->height());
        }
        for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
            QLabel* label = figures.counters[i];
            label->setGeometry(i % 2 == 0 ? downloadLeft : uploadLeft, label->y(), counterWidth, label->height());
        }
    }
    if (groupWidth == 361) {
        return;
    }
    const int margin = 8;
    for (QGroupBox* group : findChildren<QGroupBox*>()) {
        group->setGeometry(margin, group->y(), groupWidth, group->height());
    }
    const int pageWidth = groupWidth + 2 * margin;
    const int tabWidth = pageWidth + (401 - 393);
    setFixedSize(tabWidth + 8, height());
    m_pageControl1->setGeometry(4, 4, tabWidth, m_pageControl1->height());
}

void Tfestat::showCounters(const std::array<QLabel*, 6>& labels, const rules::TrafficCounters& shown,
                           const rules::TrafficCounters& withoutExceptions)
{
    for (int i = 0; i < rules::TrafficCounters::Count; ++i) {
        labels[i]->setText(rules::FormatBytes(shown[i]));
        labels[i]->setToolTip(QStringLiteral("Sem excepções: ") + rules::FormatBytes(withoutExceptions[i]));
    }
}

void Tfestat::showMoney(QLabel* label, double euros)
{
    label->setText(rules::FormatMoney(euros) + QLatin1Char(' ') + rules::kEuro);
    label->setToolTip(rules::FormatEscudos(euros));
}

void Tfestat::remember(const rules::TickSnapshot& snapshot)
{
    m_last = snapshot;
}

void Tfestat::Actualizar(const rules::TickSnapshot& snapshot)
{
    m_last = snapshot;
    const rules::CurrentConnection& conn = snapshot.conn;
    // The calendar works over copies, so that nothing here can touch the monitor's figures.
    rules::Settings settings = snapshot.settings;
    rules::MonthTotals totals = snapshot.totals;
    const rules::Calendar calendar(settings, totals);
    const rules::Moment now = rules::Moment::fromDateTime(snapshot.now);

    m_lperiodo->setText(rules::PeriodName(conn.econ));
    m_lperiodo->setToolTip(snapshot.feriado.isEmpty() ? QString() : QStringLiteral("Feriado: ") + snapshot.feriado);

    m_simplePie1->control().setPosition(calendar.PeriodProgress(now));

    // The month with the open connection taken in (or the month alone when none is open).
    const rules::MonthSoFar month = rules::MonthSoFarOf(snapshot.totals, conn);
    const double trafficEstimate = rules::TrafficCost(settings.top, estimated(calendar, month.tot, now));

    if (conn.sduracao > 0) {
        m_linicio->setText(conn.inicio.formatTime());
        m_lduracao->setText(rules::FormatDuration(conn.sduracao));
        showMoney(m_lcusto, conn.custol);
        showCounters(m_lcounters, conn.counted, conn.c);
    }

    m_tduracao->setText(rules::FormatDuration(month.totdur));
    showMoney(m_tcusto, month.cost());
    showCounters(m_tcounters, month.tot, month.totc);

    m_eduracao->setText(rules::FormatDuration(asDuration(calendar.EstimateMonthCount(month.totdur, now))));
    showMoney(m_ecusto, trafficEstimate + calendar.EstimateMonthAmount(month.totcusto, now));
    showCounters(m_ecounters, estimated(calendar, month.tot, now), estimated(calendar, month.totc, now));

    update();
}

void Tfestat::ActualizarVel(const rules::SpeedSample& sample)
{
    if (isVisible()) {
        m_vdownload->setText(rules::FormatSpeed(sample.vdown));
        m_vupload->setText(rules::FormatSpeed(sample.vup));
        m_indicator1->control().setPosition(scaled(sample.vdown, sample.maxvdown, 100));
        m_indicator2->control().setPosition(scaled(sample.vup, sample.maxvup, 100));
    }
    // The graphs keep moving while the window is hidden: the status server serves them.
    m_scope1->control().setPosition(scaled(sample.vdown, sample.maxvdown, 99) + 1);
    m_scope2->control().setPosition(scaled(sample.vup, sample.maxvup, 99) + 1);
    m_scope1->control().Advance();
    m_scope2->control().Advance();
}

void Tfestat::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return; // restored from minimised: not a new showing
    }
    // The client area is placed, not the frame: before the window is first mapped its frame is unknown, so
    // placing the frame would put the first showing and the later ones at different heights.
    if (const QScreen* screen = this->screen()) {
        setGeometry(QRect(CentredClientPosition(screen->availableGeometry(), size()), size()));
    }
    m_pageControl1->setCurrentIndex(0);
    if (!m_last) {
        return;
    }
    const rules::TickSnapshot last = *m_last;
    Actualizar(last);
    // Before the first connection there is nothing measured to show.
    if (last.conn.sduracao > 0) {
        ActualizarVel(rules::SpeedSample{last.conn.vdown, last.conn.vup, last.settings.top.maxvdown,
                                         last.settings.top.maxvup, last.conn.connected});
    }
}

bool Tfestat::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnivelo::ui
