/*
 * Checks the table that compares networks over the current month: names, shares and the columns
 * for counted traffic. A helper writes the given usage to a real history and returns the
 * per-network sums read back from it, which the test hands to the model. The expectations then
 * read whole columns as display text. Each model is watched by Qt's model tester from before its
 * data is set.
 */
#include "ui/NetworksTableModel.h"
#include "HistoricoFixture.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace tarnivelo;
using ui::NetworksTableModel;
using ui::testing::HistoryFixture;
using ui::testing::secsAt;
using ui::testing::usage;

namespace {

const QDate kToday(2026, 12, 16);

// The texts of a column, or of the header row when `column` is -1.
QStringList column(const QAbstractItemModel& model, int column)
{
    // Rows come out in the model's order, so a comparison with this list checks the order as well
    // as the texts.
    QStringList out;
    if (column < 0) {
        for (int c = 0; c < model.columnCount(); ++c) {
            out << model.headerData(c, Qt::Horizontal).toString();
        }
        return out;
    }
    for (int r = 0; r < model.rowCount(); ++r) {
        out << model.index(r, column).data().toString();
    }
    return out;
}

// The month of each network in a real history where every stretch is written with `network`'s usage.
QList<store::NetworkUsage> networks(HistoryFixture& history, const QList<std::pair<QString, rules::UsageAmount>>& uses)
{
    // Each stretch gets an hour of its own, counted from midnight, so no two share a time. A
    // failed write gives an empty list, which then shows up as a mismatch in the test.
    store::HistoryBatch batch;
    int hour = 0;
    for (const auto& [network, amount] : uses) {
        batch.add(secsAt(kToday, hour++), kToday, amount, network);
    }
    return history.write(batch) ? history.db().networks() : QList<store::NetworkUsage>();
}

} // namespace

// The shares are of all the month's traffic, down and up, in tenths of a percent that add up to 100.0%.
TEST(NetworksTableModel, SharesAddUpToAHundredPercent)
{
    // Two thirds and one third are 666.67 and 333.33 tenths. Rounded down they make 999, and the
    // missing tenth goes to the first, giving 66.7% and 33.3%. With equal thirds, 333 three times
    // also leaves one tenth, and the first row gets it.
    const struct {
        const char* what;
        QList<std::pair<QString, rules::UsageAmount>> uses;
        QStringList shares;
    } cases[] = {
        {"thirds: the tenth left over to one",
         {{"A", usage(2, 1)}, {"B", usage(1, 2)}, {"C", usage(3, 0)}},
         {"33.4%", "33.3%", "33.3%"}},
        {"upload counts as download does", {{"A", usage(0, 5)}, {"B", usage(3, 0)}}, {"62.5%", "37.5%"}},
        {"two thirds and a third", {{"A", usage(2, 0)}, {"B", usage(1, 0)}}, {"66.7%", "33.3%"}},
        {"one network", {{"", usage(7, 7)}}, {"100.0%"}},
        {"a network not used this month", {{"A", usage(1, 0)}, {"B", usage(0, 0)}}, {"100.0%", "0.0%"}},
    };
    for (const auto& c : cases) {
        // A new history for each case keeps the usage of one case out of the shares of the next.
        HistoryFixture history(kToday);
        NetworksTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setNetworks(networks(history, c.uses));
        // The share is found from the end because its index changes when the counted columns are
        // present.
        EXPECT_EQ(column(model, model.columnCount() - 1), c.shares) << c.what;
    }
}

TEST(NetworksTableModel, TheUsageOfNoKnownNetworkIsNamedSo)
{
    HistoryFixture history(kToday);
    NetworksTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // An empty name stands for usage whose network is not known, and it gets a row like any other.
    model.setNetworks(networks(history, {{"", usage(3, 0)}, {"Casa", usage(1, 0)}}));
    EXPECT_EQ(column(model, 0), (QStringList{"(sem nome)", "Casa"}));
    EXPECT_EQ(model.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight, Qt::AlignRight);
}

// Where a period set not to count left traffic out, counted and all traffic both, each named.
TEST(NetworksTableModel, CountedTrafficBesideAllOfItWhereTheyDiffer)
{
    HistoryFixture history(kToday);
    rules::UsageAmount free = usage(1024, 512);
    // Only the counted part is cleared; the full 1024 and 512 bytes stay, which is what makes the
    // two differ.
    free.counted = {};
    NetworksTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setNetworks(networks(history, {{"Casa", free}, {"Trabalho", usage(100, 0)}}));
    // One network with a difference is enough to give every row both pairs of columns. Trabalho,
    // where nothing differs, shows 100 B in each.
    EXPECT_EQ(column(model, -1), (QStringList{"Rede", "Tempo ligado", "Custo (tempo)", "Download (contado)",
                                              "Upload (contado)", "Download (total)", "Upload (total)", "Parte"}));
    EXPECT_EQ(column(model, 3), (QStringList{"0 B", "100 B"}));
    EXPECT_EQ(column(model, 5), (QStringList{"1.00 KB", "100 B"}));
}

TEST(NetworksTableModel, AHistoryWithNoNetworkHasNoRow)
{
    // Unlike the history table, this one has no total row, so without networks only the header is
    // left.
    NetworksTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(column(model, -1), (QStringList{"Rede", "Tempo ligado", "Custo (tempo)", "Download", "Upload", "Parte"}));
}
