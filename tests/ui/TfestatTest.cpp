/*
 * Checks the statistics window against hand-computed figures. Tests feed it a TickSnapshot through
 * Actualizar for the labels, hints and pie, and SpeedSample values through ActualizarVel for the
 * meters and the two scrolling graphs, then read back label texts by object name and graph pixels
 * by colour. The snapshots build on one another, from an idle month to an open connection to the
 * same connection folded into the totals, so a changed base figure shifts the expected values of
 * several tests. No test shares a window with another.
 */
#include "TfestatTest.h"

#include "ui/Tfestat.h"

#include "rules/Calendar.h"
#include "rules/Formatting.h"
#include "ui/FormFont.h"
#include "ui/WindowPlacement.h"

#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <set>

using tarnivelo::rules::SpeedSample;
using tarnivelo::rules::TickSnapshot;
using tarnivelo::ui::Tfestat;
namespace rules = tarnivelo::rules;
namespace ui = tarnivelo::ui;

namespace {
// 16 April 2026 at midnight: 15 of the 30 days of the accounting month that began on 1 April have passed.
TickSnapshot midMonth()
{
    // The base of every snapshot here. The month already holds 36 000 s (10 h), 8.00 of time cost
    // and 1.00 of traffic cost. Traffic costs 0.50 per block of 1 048 576 bytes with nothing
    // included, so each whole MB of the month's total is worth 0.50 in the estimate.
    TickSnapshot s;
    s.now = QDateTime(QDate(2026, 4, 16), QTime(0, 0, 0));
    s.settings.top.diareset = 1;
    s.settings.top.trafbloco = 1048576;
    s.settings.top.trafinctot = 0;
    s.settings.top.trafadtot = 0.5;
    s.settings.top.trafadnac = 0.0;
    s.settings.top.trafadint = 0.0;
    s.settings.top.maxvdown = 5120;
    s.settings.top.maxvup = 2048;
    s.totals.mur = rules::MonthIndex(QDate(2026, 4, 1));
    s.totals.totdur = 36000;
    s.totals.totcusto = 8.00;
    s.totals.custotraf = 1.00;
    s.totals.tot.download = 1048576;
    s.totals.totc.download = 2097152;
    s.periodName = QStringLiteral("Económico");
    return s;
}

TickSnapshot duringConnection()
{
    // A connection open for the last 3 595 s before midnight, since it began at 23:00:05.
    // `counted` feeds the label texts and `c` the "Sem excepções" hints; both list download,
    // upload, then down and up for national and for international traffic. The speeds are half of
    // each full scale, 2 560 of 5 120 and 1 024 of 2 048, which puts the meters at 50.
    TickSnapshot s = midMonth();
    rules::CurrentConnection& c = s.conn;
    c.connected = true;
    c.inicio = rules::Moment::fromDateTime(QDateTime(QDate(2026, 4, 15), QTime(23, 0, 5)));
    c.sduracao = 3595;
    c.econ = true;
    c.custol = 1.00;
    c.counted = {524288, 1000, 2048, 0, 3221225472, 1536};
    c.c = {600000, 2000, 4096, 10, 3221225472, 3072};
    c.vdown = 2560;
    c.vup = 1024;
    return s;
}

// The same connection after it ended: folded into the month, its figures kept.
TickSnapshot afterConnection()
{
    // The totals grow by exactly what the open connection held, and `connected` goes false so that
    // the window does not add it a second time. The month's figures must therefore equal those
    // shown during the connection: 36 000 + 3 595 s in both cases.
    TickSnapshot s = duringConnection();
    s.conn.connected = false;
    s.conn.vdown = 0;
    s.conn.vup = 0;
    s.totals.totdur += s.conn.sduracao;
    s.totals.totcusto += s.conn.custol;
    s.totals.tot += s.conn.counted;
    s.totals.totc += s.conn.c;
    return s;
}

// Looks a label up by its object name. A missing label stops the whole run through qFatal, since
// there is no label to return and each caller uses the result at once.
QLabel* label(const Tfestat& window, const char* name)
{
    auto* found = window.findChild<QLabel*>(QString::fromLatin1(name));
    if (!found) {
        qFatal("no label %s", name);
    }
    return found;
}

QString text(const Tfestat& window, const char* name)
{
    return label(window, name)->text();
}

QString hint(const Tfestat& window, const char* name)
{
    return label(window, name)->toolTip();
}

// Collects the rows at which column `x` of a graph has exactly this colour. The newest sample is
// at the right edge, so the tests look at column 249 of the 250; an empty set means that the trace
// does not touch the column.
std::set<int> rowsOf(const QImage& image, int x, QRgb color)
{
    std::set<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(x, y) == color) {
            rows.insert(y);
        }
    }
    return rows;
}

const QRgb kLime = ui::ToQColor(ui::clLime).rgb();
const QRgb kYellow = ui::ToQColor(ui::clYellow).rgb();

// The two maxima match maxvdown and maxvup of midMonth(), so 5 120 and 2 048 are full scale in the
// expectations. The last flag is true here; the sample that closes a connection passes false.
SpeedSample sample(quint32 vdown, quint32 vup)
{
    return SpeedSample{vdown, vup, 5120, 2048, true};
}
} // namespace

void TfestatTest::layoutAndCaptions()
{
    Tfestat window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Tarnivelo - Estatísticas"));
    // 409 x 418, wider only where the desktop font needs it.
    QCOMPARE(window.height(), 418);
    QVERIFY(window.width() >= 409);
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    // The expected width is derived from the window's own, because a wide font may stretch the
    // window: 4 pixels stay free on the left and on the right. The height is fixed at 409.
    QTabWidget* pages = window.PageControl1();
    QCOMPARE(pages->geometry(), QRect(4, 4, window.width() - 8, 409));
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->tabText(0), QStringLiteral("Ligação actual"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Totais do mês"));

    const std::pair<const char*, QString> groups[] = {
        {"GroupBox7", QStringLiteral("Download")},
        {"GroupBox8", QStringLiteral("Upload")},
        {"GroupBox1", QString()},
        {"GroupBox3", QStringLiteral("Totais")},
        {"GroupBox4", QString()},
        {"GroupBox5", QStringLiteral("Estimativa")},
    };
    for (const auto& [name, title] : groups) {
        auto* group = window.findChild<QGroupBox*>(QString::fromLatin1(name));
        QVERIFY2(group, name);
        QCOMPARE(group->title(), title);
    }
    // The captions are gathered from all labels and searched by text, so their object names do not
    // matter. The expected strings go through fromUtf8 because they hold accented letters.
    QStringList captions;
    for (const QLabel* l : window.findChildren<QLabel*>()) {
        captions.append(l->text());
    }
    for (const char* caption : {"Inicio:", "Duração:", "Período:", "Custo:", "Download", "Upload",
                                "Nacional:", "Internacional:", "Total/Indif.:", "Tempo decorrido", "Tempo restante"}) {
        QVERIFY2(captions.contains(QString::fromUtf8(caption)), caption);
    }
    QCOMPARE(text(window, "Vdownload"), QStringLiteral("0.00 KB/s"));
    QCOMPARE(text(window, "Vupload"), QStringLiteral("0.00 KB/s"));

    // The controls keep their exact pixel sizes.
    QCOMPARE(window.Scope1().Width(), 250);
    QCOMPARE(window.Scope1().Height(), 77);
    QCOMPARE(window.Indicator1().Width(), 43);
    QCOMPARE(window.Indicator1().Height(), 45);
    QCOMPARE(window.SimplePie1().Width(), 128);
    QCOMPARE(window.SimplePie1().Height(), 64);
    QCOMPARE(window.Indicator2().Foreground(), ui::clYellow);
    QCOMPARE(window.Scope2().Gridcolor(), ui::clOlive);
    QCOMPARE(window.Scope2().Linecolor(), ui::clYellow);
    QCOMPARE(window.Scope1().Gridsize(), 12);
    QCOMPARE(window.Scope1().Baseline(), 0);

    // Counter labels in their rows (36, 56, 76), download left of upload, figures right-aligned.
    const std::tuple<const char*, const char*, int> places[] = {
        {"Ldownnac", "Lupnac", 36},  {"Ldownint", "Lupint", 56},   {"Ldownload", "Lupload", 76},
        {"Tdownnac", "Tupnac", 36},  {"Edownload", "Eupload", 76}, {"Linicio", "Ldownnac", 16},
        {"Lcusto", "Ldownload", 76}, {"Tduracao", "Tdownnac", 36}, {"Ecusto", "Edownint", 56},
    };
    // The y value belongs to the left label only. Pairs such as Linicio and Ldownnac lie in
    // different rows (16 and 36) and compare the columns alone: the right edge of the first must
    // stay short of the left edge of the second.
    for (const auto& [left, right, y] : places) {
        QCOMPARE(label(window, left)->y(), y);
        QVERIFY(label(window, left)->geometry().right() < label(window, right)->x());
        QVERIFY(label(window, left)->alignment() & Qt::AlignRight);
    }
}

// Fills the labels with long figures and checks that each group's labels stay inside the group,
// are as wide as their text and do not overlap. The counters are 1 073 217 536 bytes, which is 1
// 023.5 MB, just short of the change to GB and so near the longest a counter gets. The duration
// comes to 300:59:59.
void TfestatTest::noTextRunsIntoAnother()
{
    Tfestat window;
    TickSnapshot s = duringConnection();
    // Wide figures everywhere.
    s.conn.counted = {1073217536, 1073217536, 1073217536, 1073217536, 1073217536, 1073217536};
    s.conn.custol = 888.88;
    s.conn.sduracao = 300 * 3600 + 59 * 60 + 59;
    window.Actualizar(s);
    for (const QGroupBox* group : window.findChildren<QGroupBox*>()) {
        // Direct children only, so that all rectangles are in the coordinates of the same group
        // and can be compared with each other.
        const QList<QLabel*> labels = group->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        for (const QLabel* a : labels) {
            QVERIFY2(group->rect().contains(a->geometry()), qPrintable(a->text()));
            // Labels that carry a picture have no text to measure, so only their place is checked.
            if (a->pixmap().isNull()) {
                QVERIFY2(a->width() >= a->fontMetrics().horizontalAdvance(a->text()), qPrintable(a->text()));
            }
            for (const QLabel* b : labels) {
                QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
                         qPrintable(a->text() + QStringLiteral(" / ") + b->text()));
            }
        }
    }
}

void TfestatTest::laidOutInTheWindowsFont()
{
    Tfestat window;
    // The windows' own font, not the desktop's, whatever the desktop uses.
    QCOMPARE(window.font(), ui::FormFont());
    // QFontInfo names the face actually used after substitution, which may differ from the one
    // requested. The metrics depend on the face used, so the exact sizes further down are expected
    // only for faces known to fit.
    QCOMPARE(QFontInfo(label(window, "Ldownload")->font()).family(), QFontInfo(ui::FormFont()).family());
    // In Tahoma or a face with Arial's metrics the figures fit the designed columns: no wider window.
    const QString family = QFontInfo(window.font()).family();
    if (family == QLatin1String("Tahoma") || family == QLatin1String("Liberation Sans") ||
        family == QLatin1String("Arial")) {
        QCOMPARE(window.size(), QSize(409, 418));
        QCOMPARE(window.findChild<QGroupBox*>(QStringLiteral("GroupBox7"))->geometry(), QRect(16, 12, 361, 113));
        QCOMPARE(window.findChild<QGroupBox*>(QStringLiteral("GroupBox5"))->geometry(), QRect(16, 260, 361, 101));
    } else {
        qWarning("no face with Tahoma's or Arial's metrics here (%s): the layout may be wider", qPrintable(family));
    }
}

void TfestatTest::labelsHoldTheirWidestFigures_data()
{
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("figure");
    const QStringList speeds{QStringLiteral("Vdownload"), QStringLiteral("Vupload")};
    // The names are put together from a page prefix and a suffix: "L", "T" and "E" with "duracao"
    // give Lduracao, Tduracao and Eduracao. That yields 3 duration, 3 money and 18 counter labels,
    // and each figure is tried in every label of its kind.
    QStringList durations, money, counters;
    for (const QString& prefix : {QStringLiteral("L"), QStringLiteral("T"), QStringLiteral("E")}) {
        durations << prefix + QStringLiteral("duracao");
        money << prefix + QStringLiteral("custo");
        for (const char* name : {"download", "upload", "downnac", "upnac", "downint", "upint"}) {
            counters << prefix + QLatin1String(name);
        }
    }
    const QString euro = QStringLiteral(" ") + rules::kEuro;
    // The longest texts of each format; every digit is as wide as any other.
    QTest::newRow("speed just under 1 MB/s") << speeds << rules::FormatSpeed(1048575);
    QTest::newRow("speed 1 023.99 KB/s") << speeds << QStringLiteral("1 023.99 KB/s");
    QTest::newRow("speed 1 023.99 MB/s") << speeds << QStringLiteral("1 023.99 MB/s");
    QTest::newRow("fastest 32-bit speed") << speeds << rules::FormatSpeed(4294967295);
    QTest::newRow("duration of 65 535 hours") << durations << rules::FormatDuration(65535u * 3600u + 3599u);
    QTest::newRow("start time") << QStringList{QStringLiteral("Linicio")} << QStringLiteral("23:59:59");
    QTest::newRow("period") << QStringList{QStringLiteral("Lperiodo")} << QStringLiteral("Económico");
    QTest::newRow("money 99 999.99") << money << rules::FormatMoney(99999.99) + euro;
    QTest::newRow("bytes just under 1 KB") << counters << rules::FormatBytes(1023);
    QTest::newRow("bytes just under 1 MB") << counters << rules::FormatBytes(1048575);
    QTest::newRow("bytes just under 1 GB") << counters << rules::FormatBytes(1073741823);
    QTest::newRow("99 999.99 GB") << counters << QStringLiteral("99 999.99 GB");
}

// Runs once per row of the data slot, with a new window each time. The text is only measured, not
// put into the label, so a row can try figures that no snapshot produces.
void TfestatTest::labelsHoldTheirWidestFigures()
{
    QFETCH(QStringList, labels);
    QFETCH(QString, figure);
    Tfestat window;
    for (const QString& name : labels) {
        const QLabel* shown = label(window, qPrintable(name));
        // Measured in the label's own font, the one it draws with.
        const int width = shown->fontMetrics().horizontalAdvance(figure);
        QVERIFY2(width <= shown->contentsRect().width(),
                 qPrintable(QStringLiteral("%1: \"%2\" is %3 px, the label %4 px")
                                .arg(name, figure)
                                .arg(width)
                                .arg(shown->contentsRect().width())));
        // Whole inside whatever holds the label.
        QVERIFY2(shown->parentWidget()->contentsRect().contains(shown->geometry()), qPrintable(name));
    }
}

// Finds the vertical line of a group by comparing pixels in a picture of the group. A column 3
// pixels to the left of the line serves as reference: where the line's columns differ from it at
// the same height, the line is drawn.
void TfestatTest::separatorsStartInsideTheirFrames()
{
    Tfestat window;
    for (const char* name : {"GroupBox1", "GroupBox3", "GroupBox5"}) {
        auto* group = window.findChild<QGroupBox*>(QString::fromLatin1(name));
        QVERIFY2(group, name);
        // QLabel derives from QFrame, so this list holds the labels as well; the search for the
        // VLine shape picks out the separator.
        const QList<QFrame*> lines = group->findChildren<QFrame*>(Qt::FindDirectChildrenOnly);
        const auto bevel =
            std::find_if(lines.begin(), lines.end(), [](const QFrame* f) { return f->frameShape() == QFrame::VLine; });
        QVERIFY2(bevel != lines.end(), name);
        const QImage picture = group->grab().toImage();
        // Beside the line, where no label is, the first pixel down that differs from the one above the frame
        // line is that line.
        const int beside = (*bevel)->x() - 3;
        int frameTop = -1;
        for (int y = 1; y < picture.height() / 2 && frameTop < 0; ++y) {
            if (picture.pixel(beside, y) != picture.pixel(beside, 0)) {
                frameTop = y;
            }
        }
        QVERIFY2(frameTop > 0, name);
        std::set<int> rows;
        // The line's 3 columns are scanned together, because a bevel is drawn with light and dark
        // pixels side by side and one of them may match the background.
        for (int x = (*bevel)->x(); x < (*bevel)->x() + 3; ++x) {
            for (int y = 0; y < picture.height(); ++y) {
                const bool line = picture.pixel(x, y) != picture.pixel(beside, y);
                QVERIFY2(y >= frameTop || !line,
                         qPrintable(QStringLiteral("%1: the line shows at row %2, above the frame at row %3")
                                        .arg(QLatin1String(name))
                                        .arg(y)
                                        .arg(frameTop)));
                if (line) {
                    rows.insert(y);
                }
            }
        }
        // It is drawn, and it begins clear of the frame line, not joined to it.
        QVERIFY2(rows.size() > 50, name);
        const int first = *rows.begin();
        QVERIFY2(first > frameTop + 1, qPrintable(QStringLiteral("%1: line from row %2, frame at row %3")
                                                      .arg(QLatin1String(name))
                                                      .arg(first)
                                                      .arg(frameTop)));
    }
}

void TfestatTest::centredPosition_data()
{
    // The expected corner is the area's corner plus half the remaining space, with the half pixel
    // dropped. For the odd margin, (1024 - 409) / 2 = 307.5 gives 307. Below the panel, 24 + (456
    // - 418) / 2 = 43. For the oversized window, (400 - 409) / 2 = -4.5 gives -4, so the division
    // truncates toward zero instead of rounding down to -5.
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("even margins") << QRect(0, 0, 1024, 768) << QSize(410, 418) << QPoint(307, 175);
    QTest::newRow("odd margin: the extra pixel right and below")
        << QRect(0, 0, 1024, 768) << QSize(409, 417) << QPoint(307, 175);
    QTest::newRow("free area below a panel") << QRect(0, 24, 640, 456) << QSize(409, 418) << QPoint(115, 43);
    QTest::newRow("second screen") << QRect(1280, 0, 800, 600) << QSize(400, 400) << QPoint(1480, 100);
    QTest::newRow("window larger than the screen") << QRect(0, 0, 400, 400) << QSize(409, 418) << QPoint(-4, -9);
}

void TfestatTest::centredPosition()
{
    QFETCH(QRect, area);
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    QCOMPARE(ui::CentredClientPosition(area, size), expected);
}

void TfestatTest::centredAtEveryShowing()
{
    Tfestat window;
    const QRect area = window.screen()->availableGeometry();
    // Worked out once, before the first showing; the window must come back to this same rectangle
    // in each of the three rounds, although each round ends by moving it away.
    const QRect centred(ui::CentredClientPosition(area, window.size()), window.size());
    for (int showing = 0; showing < 3; ++showing) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry(), centred);
        // Moved away by the user, and hidden: the next showing centres it again.
        window.move(area.topLeft() + QPoint(5, 5));
        window.hide();
    }
}

void TfestatTest::createdHiddenWithClearedGraphs()
{
    Tfestat window;
    QVERIFY(!window.isVisible());
    // The first picture is the cleared grid in the window's colours: green grid rows, no trace.
    const QImage graph = window.downloadGraph();
    QCOMPARE(graph.size(), QSize(250, 77));
    // The grid is 12 rows apart, counted up from the bottom of a 77-row graph: 77 - 12 = 65, then
    // 53, 41, 29, 17 and 5. The upload graph has the same rows in olive.
    QCOMPARE(rowsOf(graph, 100, ui::ToQColor(ui::clGreen).rgb()), (std::set<int>{5, 17, 29, 41, 53, 65}));
    QCOMPARE(rowsOf(window.uploadGraph(), 100, ui::ToQColor(ui::clOlive).rgb()),
             (std::set<int>{5, 17, 29, 41, 53, 65}));
    for (int x = 0; x < 250; ++x) {
        QVERIFY(rowsOf(graph, x, kLime).empty());
    }
}

// With no connection measured yet, the first page stays empty while the month's page is filled.
// The snapshot is given to the hidden window, and the labels must still be right once it is shown.
void TfestatTest::beforeFirstConnection()
{
    Tfestat window;
    const QImage graph = window.downloadGraph();
    window.Actualizar(midMonth());
    window.show();
    for (const char* name :
         {"Linicio", "Lduracao", "Lcusto", "Ldownload", "Lupload", "Ldownnac", "Lupnac", "Ldownint", "Lupint"}) {
        QVERIFY2(text(window, name).isEmpty(), name);
    }
    QCOMPARE(text(window, "Vdownload"), QStringLiteral("0.00 KB/s"));
    QCOMPARE(window.Indicator1().Position(), 0);
    // Nothing measured yet: showing the window does not move the graphs.
    QCOMPARE(window.downloadGraph(), graph);
    // The month is still shown.
    QCOMPARE(text(window, "Tduracao"), QStringLiteral("10:00:00"));
}

void TfestatTest::duringConnectionFillsEveryLabel()
{
    // The window stays hidden here: Actualizar fills the labels even so, unlike ActualizarVel,
    // whose speed labels and meters wait for the showing.
    Tfestat window;
    window.Actualizar(duringConnection());

    QCOMPARE(text(window, "Lperiodo"), QStringLiteral("Económico"));
    QCOMPARE(hint(window, "Lperiodo"), QString());
    QCOMPARE(text(window, "Linicio"), QStringLiteral("23:00:05"));
    QCOMPARE(text(window, "Lduracao"), QStringLiteral("00:59:55"));
    QCOMPARE(text(window, "Lcusto"), QStringLiteral("1.00 €"));
    // The hint gives the cost in escudos at the fixed 200.482 to the euro, without decimals: 1.00
    // becomes 200, the 10.00 of the month 2 004.82 and so 2 005, and the estimated 19.50 becomes 3
    // 909.4 and so 3 909.
    QCOMPARE(hint(window, "Lcusto"), QStringLiteral("200$"));
    const std::tuple<const char*, const char*, const char*> connection[] = {
        {"Ldownload", "512.00 KB", "Sem excepções: 585.94 KB"}, {"Lupload", "1 000 B", "Sem excepções: 1.95 KB"},
        {"Ldownnac", "2.00 KB", "Sem excepções: 4.00 KB"},      {"Lupnac", "0 B", "Sem excepções: 10 B"},
        {"Ldownint", "3.00 GB", "Sem excepções: 3.00 GB"},      {"Lupint", "1.50 KB", "Sem excepções: 3.00 KB"},
    };
    for (const auto& [name, shown, tip] : connection) {
        QCOMPARE(text(window, name), QString::fromUtf8(shown));
        QCOMPARE(hint(window, name), QString::fromUtf8(tip));
    }

    // The month with the open connection: 36 000 + 3 595 s; 8.00 + 1.00 traffic + 1.00 time.
    QCOMPARE(text(window, "Tduracao"), QStringLiteral("10:59:55"));
    QCOMPARE(text(window, "Tcusto"), QStringLiteral("10.00 €"));
    QCOMPARE(hint(window, "Tcusto"), QStringLiteral("2 005$"));
    // 1 048 576 + 524 288 bytes are 1.50 MB. The hint adds the other pair of counters, 2 097 152 +
    // 600 000 = 2 697 152 bytes, or 2.57 MB.
    QCOMPARE(text(window, "Tdownload"), QStringLiteral("1.50 MB"));
    QCOMPARE(hint(window, "Tdownload"), QStringLiteral("Sem excepções: 2.57 MB"));
    QCOMPARE(text(window, "Tdownint"), QStringLiteral("3.00 GB"));

    // Half the month gone: everything doubles. Traffic estimate 3 MB = 3 blocks at 0.50; time 2 x 9.00.
    QCOMPARE(text(window, "Eduracao"), QStringLiteral("21:59:50"));
    QCOMPARE(text(window, "Ecusto"), QStringLiteral("19.50 €"));
    QCOMPARE(hint(window, "Ecusto"), QStringLiteral("3 909$"));
    QCOMPARE(text(window, "Edownload"), QStringLiteral("3.00 MB"));
    QCOMPARE(hint(window, "Edownload"), QStringLiteral("Sem excepções: 5.14 MB"));
    QCOMPARE(text(window, "Eupload"), QStringLiteral("1.95 KB"));
    QCOMPARE(hint(window, "Eupload"), QStringLiteral("Sem excepções: 3.91 KB"));
    QCOMPARE(text(window, "Edownint"), QStringLiteral("6.00 GB"));

    // 15 of 30 days have passed, so half of the pie is used.
    QCOMPARE(window.SimplePie1().Position(), 50);
}

// Passes from the open connection to its ended snapshot. The first page must keep the figures of
// the connection, and the month must not change, because what was added as open is now part of the
// totals.
void TfestatTest::afterConnectionKeepsItsFigures()
{
    Tfestat window;
    window.show();
    window.Actualizar(duringConnection());
    // One full-scale sample puts the trace on the top row, so that the zero sample that follows
    // has a height to fall from.
    window.ActualizarVel(sample(5120, 2048));
    window.Actualizar(afterConnection());
    // The last connection stays on the first page; the month counts it once.
    QCOMPARE(text(window, "Lduracao"), QStringLiteral("00:59:55"));
    QCOMPARE(text(window, "Ldownload"), QStringLiteral("512.00 KB"));
    QCOMPARE(text(window, "Tduracao"), QStringLiteral("10:59:55"));
    QCOMPARE(text(window, "Tcusto"), QStringLiteral("10.00 €"));
    QCOMPARE(text(window, "Tdownload"), QStringLiteral("1.50 MB"));
    QCOMPARE(text(window, "Ecusto"), QStringLiteral("19.50 €"));

    // The end of the connection adds one zero sample: the trace falls from the top row toward the bottom one.
    window.ActualizarVel(SpeedSample{0, 0, 5120, 2048, false});
    QCOMPARE(text(window, "Vdownload"), QStringLiteral("0.00 KB/s"));
    QCOMPARE(window.Indicator1().Position(), 0);
    // A graph position is round(99 * speed / maximum) + 1, so zero speed is position 1, not 0. On
    // 77 rows that gives row 77 - round(0.77) = 76, the bottom one.
    QCOMPARE(window.Scope1().Position(), 1);
    QVERIFY(rowsOf(window.downloadGraph(), 248, kLime).contains(0));
    // The drop from row 0 to row 76 is one slanted line across the last two columns. Column 248
    // still has the top row, while the last column starts below it and reaches past the middle
    // row, 38.
    const std::set<int> falling = rowsOf(window.downloadGraph(), 249, kLime);
    QVERIFY(!falling.empty() && *falling.begin() > 0 && *falling.rbegin() > 38);
}

// A reset day of 0 means that the month has no automatic end, so there is no elapsed share to
// project from. The estimates and the pie then show zero, while the totals, which need no end
// date, stay as they are.
void TfestatTest::noAutomaticResetZeroesEstimatesAndPie()
{
    Tfestat window;
    TickSnapshot s = duringConnection();
    s.settings.top.diareset = 0;
    window.Actualizar(s);
    QCOMPARE(text(window, "Eduracao"), QStringLiteral("00:00:00"));
    QCOMPARE(text(window, "Ecusto"), QStringLiteral("0.00 €"));
    for (const char* name : {"Edownload", "Eupload", "Edownnac", "Eupnac", "Edownint", "Eupint"}) {
        QCOMPARE(text(window, name), QStringLiteral("0 B"));
        QCOMPARE(hint(window, name), QStringLiteral("Sem excepções: 0 B"));
    }
    QCOMPARE(window.SimplePie1().Position(), 0);
    // All "Tempo restante": not one pixel of the used colour.
    const QImage pie = window.SimplePie1().Bitmap();
    for (int y = 0; y < pie.height(); ++y) {
        for (int x = 0; x < pie.width(); ++x) {
            QVERIFY(pie.pixel(x, y) != ui::ToQColor(ui::clBlue).rgb());
        }
    }
    // The totals do not depend on the reset day.
    QCOMPARE(text(window, "Tduracao"), QStringLiteral("10:59:55"));
}

// The label follows the connection's own `econ` flag: the snapshot's periodName still says
// "Económico" here, yet "Normal" is expected. The holiday's name goes only into the hint.
void TfestatTest::holidayInPeriodHint()
{
    Tfestat window;
    TickSnapshot s = duringConnection();
    s.feriado = QStringLiteral("Natal");
    s.conn.econ = false;
    window.Actualizar(s);
    QCOMPARE(text(window, "Lperiodo"), QStringLiteral("Normal"));
    QCOMPARE(hint(window, "Lperiodo"), QStringLiteral("Feriado: Natal"));
}

// Samples are repeated because the graph joins each one to the sample before it: after a change
// the newest column holds part of a slanted line, and only once the value repeats is the trace a
// single row there.
void TfestatTest::speedsFillMetersAndGraphs()
{
    Tfestat window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Full scale: the meter's top value and the graph's top row.
    for (int i = 0; i < 3; ++i) {
        window.ActualizarVel(sample(5120, 1024));
    }
    QCOMPARE(text(window, "Vdownload"), QStringLiteral("5.00 KB/s"));
    QCOMPARE(text(window, "Vupload"), QStringLiteral("1.00 KB/s"));
    QCOMPARE(window.Indicator1().Position(), 100);
    QCOMPARE(window.Indicator2().Position(), 50);
    QCOMPARE(rowsOf(window.downloadGraph(), 249, kLime), std::set<int>{0});
    // Half of 2 048 on a 77-row graph: round(49.5) + 1 = 51 -> row 77 - round(39.27) = 38.
    QCOMPARE(rowsOf(window.uploadGraph(), 249, kYellow), std::set<int>{38});

    // Twice full scale: the meter stays full, the trace runs off the top and is clipped.
    window.ActualizarVel(sample(10240, 4096));
    // At twice the maximum the position is round(198) + 1 = 199, which lies far above row 0. The
    // first such sample may still leave row 0 coloured where the line leaves the graph, hence the
    // two accepted outcomes; after the second nothing of the line is inside.
    QCOMPARE(window.Indicator1().Position(), 100);
    QVERIFY(rowsOf(window.downloadGraph(), 249, kLime).empty() ||
            *rowsOf(window.downloadGraph(), 249, kLime).begin() == 0);
    window.ActualizarVel(sample(10240, 4096));
    QVERIFY(rowsOf(window.downloadGraph(), 249, kLime).empty());
    // Zero speed: the bottom row.
    for (int i = 0; i < 3; ++i) {
        window.ActualizarVel(sample(0, 0));
    }
    QCOMPARE(rowsOf(window.downloadGraph(), 249, kLime), std::set<int>{76});
    QCOMPARE(window.Indicator1().Position(), 0);

    // What the window shows is what the graph holds.
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = window.findChild<QWidget*>(QStringLiteral("Scope1"))->mapTo(&window, QPoint(0, 0));
    QCOMPARE(shown.copy(QRect(at * shown.devicePixelRatio(), QSize(250, 77))), window.downloadGraph());
}

// The graphs are history and must take samples even while nobody looks at them, otherwise the
// trace would have a gap when the window is next shown.
void TfestatTest::hiddenWindowStillAdvancesGraphs()
{
    Tfestat window;
    const QImage before = window.downloadGraph();
    for (int i = 0; i < 3; ++i) {
        window.ActualizarVel(sample(2560, 1024));
    }
    // 2 560 of 5 120: round(49.5) + 1 = 51, row 38.
    QCOMPARE(rowsOf(window.downloadGraph(), 249, kLime), std::set<int>{38});
    QVERIFY(window.downloadGraph() != before);
    // The labels and meters wait for the window to be shown.
    QCOMPARE(text(window, "Vdownload"), QStringLiteral("0.00 KB/s"));
    QCOMPARE(window.Indicator1().Position(), 0);
}

void TfestatTest::escapeHidesAndShowingReturnsToFirstPage()
{
    Tfestat window;
    window.Actualizar(duringConnection());
    const QImage before = window.downloadGraph();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Showing refreshes the speeds from the last tick and adds one sample (2 560 of 5 120: row 38).
    QCOMPARE(text(window, "Vdownload"), QStringLiteral("2.50 KB/s"));
    QCOMPARE(window.Indicator1().Position(), 50);
    QVERIFY(window.downloadGraph() != before);
    // Escape must work from either page. The key is sent to the tab control on the first page and
    // to a label on the second, from where it has to travel up to the window. Coming from page 1,
    // the next showing must return to page 0.
    for (int page : {0, 1}) {
        window.PageControl1()->setCurrentIndex(page);
        QWidget* focus = page == 0 ? static_cast<QWidget*>(window.PageControl1()) : label(window, "Tcusto");
        QTest::keyClick(focus, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
        window.show();
        QVERIFY(window.isVisible());
        QCOMPARE(window.PageControl1()->currentIndex(), 0);
    }
}

QTEST_MAIN(TfestatTest)
