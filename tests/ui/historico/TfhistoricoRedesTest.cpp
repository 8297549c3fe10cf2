/*
 * Checks how the choice of a network runs through the history window: tables, totals, charts, cost
 * headings and exported files. The fixture spreads usage of two named networks and of no known one
 * over three accounting months. Each test refreshes a new window from it, picks an entry in the
 * network box by position, and reads the pages again. The networks page stands apart: it lists
 * every network and ignores the choice. Because the box is ordered by traffic, the positions used
 * depend on the fixture's amounts.
 */
#include "HistoricoFixture.h"
#include "ui/Tfhistorico.h"

#include <QBarCategoryAxis>
#include <QChart>
#include <QComboBox>
#include <QFile>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace tarnivelo;
using ui::HistoryPage;
using ui::Tfhistorico;
using ui::testing::HistoryFixture;
using ui::testing::RecordingBoxes;
using ui::testing::secsAt;
using ui::testing::usage;

namespace {

const QDate kToday(2026, 12, 16);
const QString kEuro = QString(QChar(0x20AC));
const QString kPhone = QStringLiteral("Telemóvel do João");

// Each row's period and download, as the page shows them.
QStringList periods(HistoryPage& page)
{
    // Column 1 is the whole download only while the source does not split national from
    // international traffic. These tests set no capture adapter, so that holds.
    QStringList out;
    const auto& model = page.model();
    for (int r = 0; r < model.rowCount(); ++r) {
        out << model.index(r, 0).data().toString() + '=' + model.index(r, 1).data().toString();
    }
    return out;
}

QStringList headers(const QAbstractItemModel& model)
{
    QStringList out;
    for (int c = 0; c < model.columnCount(); ++c) {
        out << model.headerData(c, Qt::Horizontal).toString();
    }
    return out;
}

QStringList choices(const QComboBox& box)
{
    QStringList out;
    for (int i = 0; i < box.count(); ++i) {
        out << box.itemText(i);
    }
    return out;
}

QStringList barLabels(QChart& chart)
{
    // An empty list means the chart does not have exactly one horizontal axis. The cast relies on
    // that axis being a category axis.
    const auto axes = chart.axes(Qt::Horizontal);
    return axes.size() == 1 ? static_cast<QBarCategoryAxis*>(axes.first())->categories() : QStringList();
}

QString fileText(const QString& path)
{
    // A file that cannot be opened reads as empty text, so a missing export fails the comparison.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Three networks, the reset on the 5th, "now" 16 December 2026 at 14:30. In the month in progress (from 5
// December) "Casa" moved 625 bytes, "Telemóvel do João" 250 and the usage of no known network 125: 62.5%, 25%
// and 12.5% of 1000.
class TfhistoricoRedesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stretches must be added between the right closes, since each close starts the next
        // accounting month. Usage given without a time or cost counts as 60 seconds and costs
        // nothing, as the exported rows show.
        store::HistoryBatch batch;
        batch.add(secsAt(QDate(2026, 10, 20), 12), QDate(2026, 10, 20), usage(1, 1), {});
        batch.close(QDate(2026, 11, 5));
        batch.add(secsAt(QDate(2026, 11, 5), 12), QDate(2026, 11, 5), usage(2, 1), "Casa");
        batch.add(secsAt(QDate(2026, 11, 20), 12), QDate(2026, 11, 20), usage(4, 1), {});
        batch.close(QDate(2026, 12, 5));
        batch.add(secsAt(QDate(2026, 12, 5), 12), QDate(2026, 12, 5), usage(400, 100, 3600, 1.5), "Casa");
        batch.add(secsAt(QDate(2026, 12, 15), 10), QDate(2026, 12, 15), usage(200, 50, 600, 0.1), kPhone);
        batch.add(secsAt(QDate(2026, 12, 15), 20), QDate(2026, 12, 15), usage(100, 25, 60, 0.0), {});
        batch.add(secsAt(kToday, 14), kToday, usage(100, 25, 1800, 0.25), "Casa");
        ASSERT_TRUE(m_history.write(batch));
        m_tick.now = QDateTime(kToday, QTime(14, 30));
        // Agrees with the closes on the 5th; the window works out from it where its pages begin.
        m_tick.settings.top.diareset = 5;
    }

    HistoryFixture m_history{QDate(2026, 10, 20)};
    rules::TickSnapshot m_tick;
    RecordingBoxes m_boxes;
};

} // namespace

TEST_F(TfhistoricoRedesTest, TheChoiceListsTodasThenTheNetworksBusiestFirst)
{
    // The hours reach back 48 hours from 14:30, so both stretches of the 15th are in and the 400
    // bytes of the 5th are out: 200 + 100 + 100 = 400. November sums two networks, 2 + 4 = 6.
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    EXPECT_EQ(choices(window.rede()), (QStringList{"Todas", "Casa", kPhone, "(sem nome)"}));
    EXPECT_EQ(window.rede().currentText(), "Todas");
    // Todas: every network summed.
    EXPECT_EQ(periods(window.horas()), (QStringList{"15/12/2026 10:00=200 B", "15/12/2026 20:00=100 B",
                                                    "16/12/2026 14:00=100 B", "Total=400 B"}));
    EXPECT_EQ(periods(window.meses()),
              (QStringList{"20/10/2026=1 B", "05/11/2026=6 B", "05/12/2026=800 B", "Total=807 B"}));
}

TEST_F(TfhistoricoRedesTest, ANetworkChosenIsWhatTheTablesTotalsAndBarsShow)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    window.rede().setCurrentIndex(1); // Casa
    EXPECT_EQ(periods(window.horas()), (QStringList{"16/12/2026 14:00=100 B", "Total=100 B"}));
    EXPECT_EQ(barLabels(window.horas().chart()), (QStringList{"16 14h"}));
    // Days and bars without usage of the chosen network are left out rather than shown as zero.
    // Downloads make 2 + 400 + 100 = 502, uploads 1 + 100 + 25 = 126, and the cost is 1.50 + 0.25
    // = 1.75.
    EXPECT_EQ(periods(window.dias()),
              (QStringList{"05/11/2026=2 B", "05/12/2026=400 B", "16/12/2026=100 B", "Total=502 B"}));
    EXPECT_EQ(barLabels(window.dias().chart()), (QStringList{"05/11", "05/12", "16/12"}));
    EXPECT_EQ(window.dias().totalsText(), "Total: download 502 B, upload 126 B, custo (tempo) 1.75 " + kEuro);
    EXPECT_EQ(periods(window.meses()), (QStringList{"05/11/2026=2 B", "05/12/2026=500 B", "Total=502 B"}));

    // Usage without a network name is a choice of its own, distinct from Todas, which does not
    // filter. Here it finds 1 + 4 + 100 = 105 bytes.
    window.rede().setCurrentIndex(3); // (sem nome)
    EXPECT_EQ(periods(window.horas()), (QStringList{"15/12/2026 20:00=100 B", "Total=100 B"}));
    EXPECT_EQ(periods(window.meses()),
              (QStringList{"20/10/2026=1 B", "05/11/2026=4 B", "05/12/2026=100 B", "Total=105 B"}));
}

// The month of all networks is priced under both tariffs; a network's share of it under the time tariff alone.
TEST_F(TfhistoricoRedesTest, AMonthOfOneNetworkCostsItsTimeAlone)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    // The cost is the last column of the months table, and its heading must change with the
    // choice, as the totals line does.
    EXPECT_EQ(headers(window.meses().model()).last(), "Custo");
    EXPECT_EQ(window.meses().totalsText(), "Total: download 807 B, upload 203 B, custo 1.85 " + kEuro);
    window.rede().setCurrentIndex(2);
    EXPECT_EQ(headers(window.meses().model()).last(), "Custo (tempo)");
    EXPECT_EQ(window.meses().totalsText(), "Total: download 200 B, upload 50 B, custo (tempo) 0.10 " + kEuro);
}

TEST_F(TfhistoricoRedesTest, TheChoiceOutlastsARefreshWhileItsNetworkIsThere)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    window.rede().setCurrentIndex(2);
    // Guards the position used above: if the order of the list changed, the rest would test
    // another network.
    ASSERT_EQ(window.rede().currentText(), kPhone);

    // The phone becomes the busiest, and moves up the list; still chosen, its new hour shown.
    store::HistoryBatch more;
    // Adds 900 to the phone's 250 bytes, and 1150 passes Casa's 625. The phone moves from position
    // 2 to position 1, so the choice has to be kept by name and not by index.
    more.add(secsAt(kToday, 14), kToday, usage(900, 0), kPhone);
    ASSERT_TRUE(m_history.write(more));
    window.Actualizar(m_tick, m_history.db());
    EXPECT_EQ(choices(window.rede()), (QStringList{"Todas", kPhone, "Casa", "(sem nome)"}));
    EXPECT_EQ(window.rede().currentText(), kPhone);
    // Leaves out the total row and checks only the hours.
    EXPECT_EQ(periods(window.horas()).first(2), (QStringList{"15/12/2026 10:00=200 B", "16/12/2026 14:00=900 B"}));

    // A history without it (one made anew): back to all networks.
    HistoryFixture other(QDate(2026, 12, 1));
    store::HistoryBatch home;
    home.add(secsAt(kToday, 9), kToday, usage(64, 1), "Casa");
    ASSERT_TRUE(other.write(home));
    // The refresh is given a different history, so the list of networks is built anew and the old
    // choice finds no match.
    window.Actualizar(m_tick, other.db());
    EXPECT_EQ(choices(window.rede()), (QStringList{"Todas", "Casa"}));
    EXPECT_EQ(window.rede().currentText(), "Todas");
    EXPECT_EQ(periods(window.horas()), (QStringList{"16/12/2026 09:00=64 B", "Total=64 B"}));
}

// A row per day and network, the network named, so that a spreadsheet can pivot by network.
TEST_F(TfhistoricoRedesTest, TheCsvOfTodasHasARowPerPeriodAndNetwork)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    const QString path = m_history.dir().filePath("dias.csv");
    ASSERT_TRUE(window.dias().exportTo(path));
    // The days page begins on 5 November, so October's single byte is missing and the total is
    // 806, not 807. On 15 December two networks were in use, which gives two rows for one date.
    // The total row belongs to no network and leaves that field empty.
    EXPECT_EQ(fileText(path), "Período;Rede;Download (bytes);Upload (bytes);Duração (s);Custo (tempo, " + kEuro +
                                  ")\r\n"
                                  "05/11/2026;Casa;2;1;60;0\r\n"
                                  "20/11/2026;(sem nome);4;1;60;0\r\n"
                                  "05/12/2026;Casa;400;100;3600;1.5\r\n"
                                  "15/12/2026;(sem nome);100;25;60;0\r\n"
                                  "15/12/2026;" +
                                  kPhone +
                                  ";200;50;600;0.1\r\n"
                                  "16/12/2026;Casa;100;25;1800;0.25\r\n"
                                  "Total;;806;202;6180;1.85\r\n");
    // Months a network apart are priced under the time tariff alone, and named so.
    ASSERT_TRUE(window.meses().exportTo(path));
    // The second export goes to the same path and must replace the first file's text. Months,
    // unlike days, reach back to October, so the first row is the nameless network's.
    EXPECT_TRUE(fileText(path).startsWith("Período;Rede;Download (bytes);Upload (bytes);Duração (s);Custo (tempo, " +
                                          kEuro + ")\r\n20/10/2026;(sem nome);1;1;60;0\r\n"));
}

TEST_F(TfhistoricoRedesTest, TheCsvOfOneNetworkIsThatNetworkAlone)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    window.rede().setCurrentIndex(2);
    const QString path = m_history.dir().filePath("meses.csv");
    ASSERT_TRUE(window.meses().exportTo(path));
    // With one network chosen there is no Rede column. The month is named by its reset on the 5th,
    // although the phone was first used on the 15th.
    EXPECT_EQ(fileText(path), "Período;Download (bytes);Upload (bytes);Duração (s);Custo (tempo, " + kEuro +
                                  ")\r\n"
                                  "05/12/2026;200;50;600;0.1\r\n"
                                  "Total;200;50;600;0.1\r\n");
    EXPECT_TRUE(m_boxes.errors.isEmpty());
}

TEST_F(TfhistoricoRedesTest, RedesShowsEachNetworksMonthAndItsShareOfTheTraffic)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    window.rede().setCurrentIndex(1); // the page shows every network whatever the choice
    const QAbstractItemModel& model = window.redes().model();
    EXPECT_EQ(headers(model), (QStringList{"Rede", "Tempo ligado", "Custo (tempo)", "Download", "Upload", "Parte"}));
    // Every column is joined, so one comparison covers name, time, cost, traffic and share of each
    // row. Casa's time is 3600 + 1800 seconds, shown as 01:30:00.
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c) {
            cells << model.index(r, c).data().toString();
        }
        rows << cells.join('|');
    }
    EXPECT_EQ(rows, (QStringList{"Casa|01:30:00|1.75 " + kEuro + "|500 B|125 B|62.5%",
                                 kPhone + "|00:10:00|0.10 " + kEuro + "|200 B|50 B|25.0%",
                                 "(sem nome)|00:01:00|0.00 " + kEuro + "|100 B|25 B|12.5%"}));
    // The totals cover all networks of the month in progress, 500 + 200 + 100 = 800 bytes down,
    // even though Casa is chosen.
    EXPECT_EQ(window.redes().totalsText(), "Total: download 800 B, upload 200 B, custo (tempo) 1.85 " + kEuro);
    // A bar pair per network, the busiest at the top, where the axis ends.
    const auto axes = window.redes().chart().axes(Qt::Vertical);
    ASSERT_EQ(axes.size(), 1);
    EXPECT_EQ(static_cast<QBarCategoryAxis*>(axes.first())->categories(), (QStringList{"(sem nome)", kPhone, "Casa"}));
}

TEST_F(TfhistoricoRedesTest, TheChoiceIsOutOfReachOnRedes)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    window.show();
    window.tabs().setCurrentWidget(&window.redes());
    EXPECT_FALSE(window.rede().isEnabled());
    // Going back to a page that follows the choice must enable the box again, or the user could no
    // longer change it.
    window.tabs().setCurrentWidget(&window.meses());
    EXPECT_TRUE(window.rede().isEnabled());
}
