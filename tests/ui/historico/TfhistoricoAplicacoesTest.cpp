/*
 * Checks the applications page of the history window: which traffic it shows for a chosen period
 * and network, and how it sets off the rest. The fixture writes link traffic and, separately, the
 * part of it that belongs to each application. The window reads both when it is refreshed with a
 * tick, which carries the clock and the reset day, and a history. Tests then change the two choice
 * boxes, or write more and refresh again, and read the page's model. The last test follows the bar
 * as its column moves.
 */
#include "HistoricoFixture.h"
#include "ui/ShareBarDelegate.h"
#include "ui/Tfhistorico.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

using namespace tarnivelo;
using ui::ApplicationsPage;
using ui::Tfhistorico;
using ui::testing::HistoryFixture;
using ui::testing::RecordingBoxes;
using ui::testing::secsAt;
using ui::testing::usage;

namespace {

const QDate kToday(2026, 12, 16);
const QString kPhone = QStringLiteral("Telemóvel do João");

// Each row as "name|download|upload|share".
QStringList rows(ApplicationsPage& page)
{
    // The four fixed columns match the name, download, upload and share only while counted traffic
    // equals all traffic. Once they differ, two more columns come before the bar and the share is
    // no longer at index 3.
    QStringList out;
    const ui::ApplicationsTableModel& model = page.model();
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c) {
            cells << model.index(r, c).data().toString();
        }
        out << cells.join('|');
    }
    return out;
}

// The reset on the 5th, "now" 16 December 2026 at 14:30. The month before (from 5 November): the link moved 100
// bytes at home, Steam 70 of them. The month in progress (from 5 December): on the 10th 300 at home, Firefox 100
// of them, and 50 on the phone, Firefox 40 of them; today 60 at home, the terminal 30 and Firefox 10 of them.
class TfhistoricoAplicacoesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString home = QStringLiteral("Casa");
        // Order matters in the batch: a close starts a new accounting month, and the stretches
        // added after it belong to that month. Application usage is a part of the link's usage at
        // the same hour and network, not an addition to it. In November 100 bytes on the link with
        // 70 for Steam leave 30 as other traffic.
        store::HistoryBatch batch;
        // Labels map the key stored with the usage to the name shown, so the rows say Firefox
        // where the batch says firefox.
        batch.labels.insert(QStringLiteral("firefox"), {QStringLiteral("Firefox"), QStringLiteral("firefox")});
        batch.labels.insert(QStringLiteral("org.gnome.Terminal"),
                            {QStringLiteral("Terminal"), QStringLiteral("utilities-terminal")});
        batch.labels.insert(QStringLiteral("steam"), {QStringLiteral("Steam"), {}});
        batch.close(QDate(2026, 11, 5));
        const QDate november(2026, 11, 20);
        batch.add(secsAt(november, 12), november, usage(100, 0), home);
        batch.addApplication(secsAt(november, 12), november, usage(70, 0), home, QStringLiteral("steam"));
        batch.close(QDate(2026, 12, 5));
        const QDate tenth(2026, 12, 10);
        batch.add(secsAt(tenth, 12), tenth, usage(300, 0), home);
        batch.addApplication(secsAt(tenth, 12), tenth, usage(100, 0), home, QStringLiteral("firefox"));
        batch.add(secsAt(tenth, 13), tenth, usage(50, 0), kPhone);
        batch.addApplication(secsAt(tenth, 13), tenth, usage(40, 0), kPhone, QStringLiteral("firefox"));
        batch.add(secsAt(kToday, 9), kToday, usage(60, 0), home);
        batch.addApplication(secsAt(kToday, 9), kToday, usage(30, 0), home, QStringLiteral("org.gnome.Terminal"));
        batch.addApplication(secsAt(kToday, 9), kToday, usage(10, 0), home, QStringLiteral("firefox"));
        ASSERT_TRUE(m_history.write(batch));
        m_tick.now = QDateTime(kToday, QTime(14, 30));
        // The reset day must match the closes in the batch, so that the month in progress begins
        // on 5 December here too.
        m_tick.settings.top.diareset = 5;
    }

    HistoryFixture m_history{QDate(2026, 10, 20)};
    rules::TickSnapshot m_tick;
    RecordingBoxes m_boxes;
};

} // namespace

TEST_F(TfhistoricoAplicacoesTest, ThePeriodAndTheNetworkChosenAreWhatIsRead)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    ApplicationsPage& page = window.aplicacoes();
    // The tab is looked up by its page, so the check holds wherever the page stands among the
    // tabs.
    EXPECT_EQ(window.tabs().tabText(window.tabs().indexOf(&page)), "Aplicações");
    QStringList periods;
    for (int i = 0; i < page.periodo().count(); ++i) {
        periods << page.periodo().itemText(i);
    }
    EXPECT_EQ(periods, (QStringList{"Hoje", "Mês em curso", "Mês anterior"}));

    // For all networks the month holds 300 + 50 + 60 = 410 bytes. Firefox has 100 + 40 + 10 = 150
    // of them, or 36.6%, and 230 belong to no listed application. The row for other traffic comes
    // last even when it is the largest, and it stays with 0.0% when the link moved nothing.
    const struct {
        QString network; // "" for "Todas"
        QString period;
        QStringList rows;
    } cases[] = {
        {"", "Mês em curso", {"Firefox|150 B|0 B|36.6%", "Terminal|30 B|0 B|7.3%", "Outro tráfego|230 B|0 B|56.1%"}},
        {"", "Hoje", {"Terminal|30 B|0 B|50.0%", "Firefox|10 B|0 B|16.7%", "Outro tráfego|20 B|0 B|33.3%"}},
        {"", "Mês anterior", {"Steam|70 B|0 B|70.0%", "Outro tráfego|30 B|0 B|30.0%"}},
        {kPhone, "Mês anterior", {"Outro tráfego|0 B|0 B|0.0%"}},
        {kPhone, "Mês em curso", {"Firefox|40 B|0 B|80.0%", "Outro tráfego|10 B|0 B|20.0%"}},
        {kPhone, "Hoje", {"Outro tráfego|0 B|0 B|0.0%"}},
        {"Casa", "Hoje", {"Terminal|30 B|0 B|50.0%", "Firefox|10 B|0 B|16.7%", "Outro tráfego|20 B|0 B|33.3%"}},
        {"Casa",
         "Mês em curso",
         {"Firefox|110 B|0 B|30.6%", "Terminal|30 B|0 B|8.3%", "Outro tráfego|220 B|0 B|61.1%"}},
    };
    // One window serves all cases, so each choice is made on top of the one before and must leave
    // nothing of it behind.
    for (const auto& c : cases) {
        window.rede().setCurrentIndex(c.network.isEmpty() ? 0 : window.rede().findText(c.network));
        page.periodo().setCurrentIndex(page.periodo().findText(c.period));
        EXPECT_EQ(rows(page), c.rows) << c.network.toStdString() << ' ' << c.period.toStdString();
    }
}

// The next minute's reading keeps the period and the network chosen, and shows what the minute added.
TEST_F(TfhistoricoAplicacoesTest, TheChoicesOutlastARefresh)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    window.rede().setCurrentIndex(window.rede().findText(kPhone));
    window.aplicacoes().periodo().setCurrentIndex(0); // Hoje
    // The new batch brings no labels, yet the row is still named Firefox: the name written earlier
    // is kept. The phone had no usage today before this, so the shares come from the new 100 bytes
    // alone, 70 for Firefox and 30 for the rest.
    store::HistoryBatch more;
    more.add(secsAt(kToday, 14), kToday, usage(90, 10), kPhone);
    more.addApplication(secsAt(kToday, 14), kToday, usage(60, 10), kPhone, QStringLiteral("firefox"));
    ASSERT_TRUE(m_history.write(more));
    window.Actualizar(m_tick, m_history.db());
    EXPECT_EQ(window.aplicacoes().periodo().currentText(), "Hoje");
    EXPECT_EQ(rows(window.aplicacoes()), (QStringList{"Firefox|60 B|10 B|70.0%", "Outro tráfego|30 B|0 B|30.0%"}));
}

TEST_F(TfhistoricoAplicacoesTest, TheNetworkChoiceIsWithinReachOnAplicacoes)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    window.show();
    window.tabs().setCurrentWidget(&window.redes());
    // Makes sure the box really was disabled, so that the last check proves it was enabled again.
    ASSERT_FALSE(window.rede().isEnabled());
    window.tabs().setCurrentWidget(&window.aplicacoes());
    EXPECT_TRUE(window.rede().isEnabled());
}

// Where counted traffic differs from all of it, two columns more come before the bar: the bar is drawn where it went.
TEST_F(TfhistoricoAplicacoesTest, TheBarIsDrawnInItsColumnWhereverItGoes)
{
    Tfhistorico window(m_boxes);
    window.Actualizar(m_tick, m_history.db());
    ApplicationsPage& page = window.aplicacoes();
    // Asks the model for the bar's column at each call, so the same check works before and after
    // the column moves. The cast gives null when the column has no delegate or one of another
    // type.
    const auto barDelegate = [&page] {
        return dynamic_cast<ui::ShareBarDelegate*>(page.table().itemDelegateForColumn(page.model().barColumn()));
    };
    ASSERT_EQ(page.model().barColumn(), 4);
    EXPECT_NE(barDelegate(), nullptr);

    rules::UsageAmount free = usage(100, 0);
    free.counted = {};
    store::HistoryBatch more;
    // Today lies both in Hoje and in the month in progress, so the difference shows up under
    // either period.
    more.add(secsAt(kToday, 14), kToday, free, QStringLiteral("Casa"));
    more.addApplication(secsAt(kToday, 14), kToday, free, QStringLiteral("Casa"), QStringLiteral("steam"));
    ASSERT_TRUE(m_history.write(more));
    window.Actualizar(m_tick, m_history.db());
    ASSERT_EQ(page.model().barColumn(), 6);
    EXPECT_NE(barDelegate(), nullptr);
    // The old column now holds ordinary data, so the bar's delegate must have been taken off it.
    EXPECT_EQ(dynamic_cast<ui::ShareBarDelegate*>(page.table().itemDelegateForColumn(4)), nullptr);
}
