#include "ui/Tfhistorico.h"
#include "HistoricoFixture.h"
#include "support/LocalZone.h"
#include "ui/TableCsv.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QChart>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace tarnivelo;
using ui::HistoryPage;
using ui::HistoryTableModel;
using ui::Tfhistorico;
using ui::testing::HistoryFixture;
using ui::testing::RecordingBoxes;
using ui::testing::secsAt;
using ui::testing::usage;

namespace {

const QDate kToday(2026, 12, 16);

QStringList periods(HistoryPage& page)
{
    QStringList out;
    const auto& model = page.model();
    for (int r = 0; r < model.rowCount(); ++r) {
        out << model.index(r, 0).data().toString() + '=' + model.index(r, model.columnCount() - 4).data().toString();
    }
    return out;
}

int barSets(HistoryPage& page)
{
    const auto series = page.chart().series();
    return series.size() == 1 ? static_cast<QBarSeries*>(series.first())->count() : -1;
}

// The labels under the bars, one per bar.
QStringList barLabels(HistoryPage& page)
{
    const auto axes = page.chart().axes(Qt::Horizontal);
    return axes.size() == 1 ? static_cast<QBarCategoryAxis*>(axes.first())->categories() : QStringList();
}

QByteArray fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Three accounting months with the reset on the 5th; "now" is 16 December 2026 at 14:30. Each stretch downloads
// a power of two bytes, so every sum names the stretches in it.
class TfhistoricoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store::HistoryBatch batch;
        const auto day = [&batch](int month, int d, int hour, qint64 down) {
            batch.add(secsAt(QDate(2026, month, d), hour), QDate(2026, month, d), usage(down, 1), {});
        };
        day(10, 20, 12, 1);
        day(11, 4, 12, 2);
        batch.close(QDate(2026, 11, 5));
        day(11, 5, 12, 4);
        day(12, 4, 12, 8);
        batch.close(QDate(2026, 12, 5));
        day(12, 5, 12, 16);
        day(12, 14, 14, 32); // 48 and a half hours ago: out of the hours
        day(12, 14, 15, 64);
        day(12, 16, 14, 128); // the hour in progress
        ASSERT_TRUE(m_history.write(batch));
        m_tick.now = QDateTime(kToday, QTime(14, 30));
        m_tick.settings.top.diareset = 5;
    }

    HistoryFixture m_history{QDate(2026, 10, 20)};
    rules::TickSnapshot m_tick;
    RecordingBoxes m_boxes;
};

} // namespace

TEST_F(TfhistoricoTest, CaptionAndPages)
{
    Tfhistorico window(m_boxes);
    EXPECT_EQ(window.windowTitle(), "Tarnivelo - Histórico");
    QTabWidget& tabs = window.tabs();
    ASSERT_EQ(tabs.count(), 5);
    EXPECT_EQ(tabs.tabText(0), "Horas");
    EXPECT_EQ(tabs.tabText(1), "Dias");
    EXPECT_EQ(tabs.tabText(2), "Meses");
    EXPECT_EQ(tabs.tabText(3), "Redes");
    EXPECT_EQ(tabs.tabText(4), "Aplicações");
    EXPECT_EQ(tabs.widget(0), &window.horas());
    EXPECT_EQ(tabs.widget(1), &window.dias());
    EXPECT_EQ(tabs.widget(2), &window.meses());
    EXPECT_EQ(tabs.widget(3), &window.redes());
    EXPECT_EQ(tabs.widget(4), &window.aplicacoes());
    for (int i = 0; i < 3; ++i) {
        auto* button = tabs.widget(i)->findChild<QPushButton*>("bexportar");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "Exportar...");
    }
}

TEST_F(TfhistoricoTest, EachPageReadsItsStretchOfTheHistory)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    // The last 48 hours, the hour in progress the last of them.
    EXPECT_EQ(periods(window.horas()), (QStringList{"14/12/2026 15:00=64 B", "16/12/2026 14:00=128 B", "Total=192 B"}));
    // From the reset of 5 November to today; 4 November belongs to the month before.
    EXPECT_EQ(periods(window.dias()), (QStringList{"05/11/2026=4 B", "04/12/2026=8 B", "05/12/2026=16 B",
                                                   "14/12/2026=96 B", "16/12/2026=128 B", "Total=252 B"}));
    // Reset to reset, each named by the day of its reset; the first, whose reset came before the history, by its
    // first day in it.
    EXPECT_EQ(periods(window.meses()),
              (QStringList{"20/10/2026=3 B", "05/11/2026=12 B", "05/12/2026=240 B", "Total=255 B"}));
    EXPECT_TRUE(window.dias().totalsText().contains("252 B"));
}

// The night the clocks go back in Lisbon, 01:00 comes twice; and two months may share a label when the history
// does not know the day of a reset (one read back from the log), here both first used on 15 November. Each row
// keeps its own bar. The hours of November are ahead of the window's clock, as a clock set ahead writes them:
// they are shown all the same.
TEST(TfhistoricoRows, RowsThatWouldShareALabelKeepABarEach)
{
    testsupport::LocalZone lisbon("Europe/Lisbon");
    HistoryFixture history(QDate(2026, 10, 1));
    store::HistoryBatch batch;
    const QDateTime midnightUtc(QDate(2026, 10, 24), QTime(23, 0), Qt::UTC); // 00:00 in Lisbon
    for (int h = 0; h < 3; ++h) {
        batch.add(midnightUtc.toSecsSinceEpoch() + h * 3600, QDate(2026, 10, 25), usage(1 << h, 1), {});
    }
    batch.closes = 1;
    batch.add(secsAt(QDate(2026, 11, 15), 9), QDate(2026, 11, 15), usage(8, 1), {});
    batch.closes = 2;
    batch.add(secsAt(QDate(2026, 11, 15), 18), QDate(2026, 11, 15), usage(16, 1), {});
    ASSERT_TRUE(history.write(batch));
    rules::TickSnapshot tick;
    tick.now = midnightUtc.addSecs(2 * 3600 + 1800);
    RecordingBoxes boxes;
    Tfhistorico window(boxes);
    window.Actualizar(tick, history.db());

    EXPECT_EQ(periods(window.horas()),
              (QStringList{"25/10/2026 00:00=1 B", "25/10/2026 01:00=2 B", "25/10/2026 01:00 (2.ª)=4 B",
                           "15/11/2026 09:00=8 B", "15/11/2026 18:00=16 B", "Total=31 B"}));
    EXPECT_EQ(barLabels(window.horas()), (QStringList{"25 00h", "25 01h", "25 01h (2.ª)", "15 09h", "15 18h"}));
    EXPECT_EQ(barLabels(window.meses()).size(), 3);
}

TEST_F(TfhistoricoTest, OnlyACaptureSourceSplitsNationalFromInternational)
{
    const struct {
        const char* what;
        QString placa;
        QString adapter;
        int columns;
        int sets;
    } cases[] = {{"dial-up", "", "", 5, 2},
                 {"adapter", "eth0", "", 5, 2},
                 {"capture", "", "eth0", 9, 4},
                 {"adapter wins over capture", "eth0", "eth1", 5, 2}};
    Tfhistorico window(m_boxes);
    for (const auto& c : cases) {
        m_tick.settings.top.placa = c.placa;
        m_tick.settings.top.adapter = c.adapter;
        window.Actualizar(m_tick, m_history.db());
        for (HistoryPage* page : {&window.horas(), &window.dias(), &window.meses()}) {
            EXPECT_EQ(page->model().columnCount(), c.columns) << c.what;
            EXPECT_EQ(barSets(*page), c.sets) << c.what;
        }
    }
}

// The page in front is drawn whole as the window opens; a page behind it draws its chart when it comes to the
// front, with the rows of the last refresh.
TEST_F(TfhistoricoTest, APageDrawsItsChartWhenItIsShown)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    window.show();
    EXPECT_FALSE(window.horas().chartDue());
    EXPECT_TRUE(window.dias().chartDue());
    EXPECT_TRUE(window.meses().chartDue());
    EXPECT_EQ(barSets(window.horas()), 2);

    window.tabs().setCurrentIndex(1);
    EXPECT_FALSE(window.dias().chartDue());
    EXPECT_EQ(barSets(window.dias()), 2);

    // A refresh in capture mode: the page in front at once, the one behind when shown again.
    m_tick.settings.top.adapter = "eth0";
    window.Actualizar(m_tick, m_history.db());
    EXPECT_FALSE(window.dias().chartDue());
    EXPECT_TRUE(window.horas().chartDue());
    window.tabs().setCurrentIndex(0);
    EXPECT_FALSE(window.horas().chartDue());
    EXPECT_EQ(barSets(window.horas()), 4);
    EXPECT_EQ(barSets(window.dias()), 4);
}

TEST_F(TfhistoricoTest, ExportWritesThePagesTableOrTellsWhyNot)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    HistoryPage& page = window.dias();
    const QString path = m_history.dir().filePath("dias.csv");
    QString answer = path;
    page.setPathChooser([&answer] { return answer; });
    auto* button = page.findChild<QPushButton*>("bexportar");

    button->click();
    const QByteArray written = fileText(path);
    EXPECT_EQ(written, ui::TableCsv(page.exported()).toUtf8());
    EXPECT_TRUE(written.startsWith("Período;Rede;Download (bytes);Upload (bytes);"));
    EXPECT_TRUE(written.contains("\r\nTotal;;252;"));

    // A cancelled dialog writes nothing.
    QFile::remove(path);
    answer.clear();
    button->click();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(m_boxes.errors.isEmpty());

    // A folder that is not there: the user is told, and nothing is left behind.
    const QString nowhere = m_history.dir().filePath("em-falta/dias.csv");
    EXPECT_FALSE(page.exportTo(nowhere));
    ASSERT_EQ(m_boxes.errors.size(), 1);
    EXPECT_TRUE(m_boxes.errors.first().contains(nowhere));
    EXPECT_FALSE(QFile::exists(nowhere));
}

TEST_F(TfhistoricoTest, APageSaysWhatTheStarOfAnEstimatedRowMeans)
{
    HistoryPage page(HistoryTableModel::Span::Days, m_boxes);
    store::HistoryRow measured;
    measured.start = QDateTime(QDate(2026, 12, 1), QTime(0, 0));
    store::HistoryRow estimated = measured;
    estimated.start = measured.start.addDays(1);
    estimated.estimated = true;

    page.setRows({measured}, false);
    EXPECT_FALSE(page.estimatedNoteShown());
    page.setRows({measured, estimated}, false);
    EXPECT_TRUE(page.estimatedNoteShown());
    EXPECT_EQ(page.findChild<QLabel*>("estimado")->text(),
              QStringLiteral("* estimado a partir do registo de ligações"));
}

// Not a check: pictures of the pages with two years of sample data in capture mode, for a person to look at
// (TARNIVELO_HISTORICO_PICTURES names the file prefix, such as /tmp/historico-). The usage is of the home's network,
// of a phone's at lunch and at weekends, and, before the networks were recorded and now and then since, of none.
TEST(TfhistoricoPictures, Pictures)
{
    const QString prefix = qEnvironmentVariable("TARNIVELO_HISTORICO_PICTURES");
    if (prefix.isEmpty()) {
        GTEST_SKIP() << "TARNIVELO_HISTORICO_PICTURES is not set";
    }
    const QString phone = QStringLiteral("Telemóvel do João");
    const auto networkOf = [&phone](const QDate& day, int hour) {
        if (day < QDate(2025, 9, 1) || (hour == 6 && day.day() % 4 == 0)) {
            return QString();
        }
        return hour == 12 || (day.dayOfWeek() >= 6 && hour == 18) ? phone : QStringLiteral("Casa");
    };
    HistoryFixture history(QDate(2025, 1, 1));
    store::HistoryBatch batch;
    for (QDate day(2025, 1, 1); day <= kToday; day = day.addDays(1)) {
        if (day.day() == 5) {
            batch.close(day);
        }
        // Up to the hour in progress, 14:00 on the last day.
        for (int hour = 0; hour < (day == kToday ? 15 : 24); hour += day.daysTo(kToday) < 3 ? 1 : 6) {
            const qint64 mb = 1048576LL * (5 + (day.dayOfYear() * 37 + hour * 11) % 90);
            batch.add(secsAt(day, hour), day, usage(mb, mb / 6, 1200, 0.2), networkOf(day, hour));
            // Since the month before, the applications' part of it: a browser, games of an evening, a terminal's
            // work, and a service of the desktop's, named by its cgroup alone.
            if (day >= QDate(2026, 11, 5)) {
                const auto part = [&](const char* key, qint64 percent) {
                    if (percent > 0) {
                        batch.addApplication(secsAt(day, hour), day, usage(mb * percent / 100, mb / 6 * percent / 100),
                                             networkOf(day, hour), QString::fromLatin1(key));
                    }
                };
                part("firefox", 40);
                part("steam", hour >= 18 || day.dayOfWeek() >= 6 ? 35 : 0);
                part("org.gnome.Terminal", 4);
                part("syncthing.service", 12);
            }
        }
    }
    batch.labels.insert(QStringLiteral("firefox"), {QStringLiteral("Firefox"), QStringLiteral("web-browser")});
    batch.labels.insert(QStringLiteral("steam"), {QStringLiteral("Steam"), QStringLiteral("applications-games")});
    batch.labels.insert(QStringLiteral("org.gnome.Terminal"),
                        {QStringLiteral("Terminal"), QStringLiteral("utilities-terminal")});
    batch.labels.insert(QStringLiteral("syncthing.service"), {});
    ASSERT_TRUE(history.write(batch));
    rules::TickSnapshot tick;
    tick.now = QDateTime(kToday, QTime(14, 30));
    tick.settings.top.diareset = 5;
    tick.settings.top.adapter = "eth0";
    // The icons of a desktop's theme, as a desktop session would name it.
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    RecordingBoxes boxes;
    Tfhistorico window(boxes);
    window.Actualizar(tick, history.db());
    window.show();
    const auto picture = [&](int page, const QString& name) {
        window.tabs().setCurrentIndex(page);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.grab().save(prefix + name + ".png"));
    };
    picture(0, "horas");
    picture(1, "dias");
    picture(2, "meses");
    picture(3, "redes");
    picture(4, "aplicacoes");
    window.rede().setCurrentIndex(window.rede().findText(phone));
    picture(2, "meses-rede");
}
