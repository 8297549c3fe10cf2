/*
 * Checks how the history table turns stored hours into display text, alignment, bar labels and
 * CSV. The fixture writes two hours to a real history and reads them back, so the models are fed
 * rows as the store delivers them. Each test then builds its own model, passes those rows with a
 * flag for the national and international split, and reads the cells through the ordinary Qt model
 * interface. The CSV writer is also run on a plain Qt model, to check quoting apart from any
 * history.
 */
#include "ui/HistoryTableModel.h"
#include "HistoricoFixture.h"
#include "ui/TableCsv.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>

#include <gtest/gtest.h>

using namespace tarnivelo;
using ui::HistoryTableModel;
using ui::testing::HistoryFixture;
using ui::testing::secsAt;
using ui::testing::usage;

namespace {

const QDate kToday(2026, 12, 16);
const QString kEuro = QString(QChar(0x20AC));

// The texts of a row, or of the header when `row` is -1.
QStringList texts(const QAbstractItemModel& model, int row)
{
    // Cells are read as display text, so a number appears here as the user sees it, unit and
    // decimals included.
    QStringList out;
    for (int c = 0; c < model.columnCount(); ++c) {
        out << (row < 0 ? model.headerData(c, Qt::Horizontal) : model.index(row, c).data()).toString();
    }
    return out;
}

// Two hours: one measured, one built from the log.
class HistoryTableModelTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the tests can index both rows
    // without checking the size again.
    void SetUp() override
    {
        store::HistoryBatch batch;
        batch.add(secsAt(kToday.addDays(-2), 15), kToday.addDays(-2), usage(1536, 500, 3600, 1.25), {});
        batch.add(secsAt(kToday, 14), kToday, usage(3 * 1048576, 1048576, 1800, 0.5), {}, true);
        ASSERT_TRUE(m_history.write(batch));
        // Reading starts at midnight three days back, which takes in the older hour, 15:00 two
        // days ago.
        m_rows = m_history.db().hours(secsAt(kToday.addDays(-3), 0));
        ASSERT_EQ(m_rows.size(), 2);
    }

    HistoryFixture m_history{kToday};
    QList<store::HistoryRow> m_rows;
};

} // namespace

TEST_F(HistoryTableModelTest, RowsShowEachHourThenTheTotalInTheProgramsFormats)
{
    HistoryTableModel model(HistoryTableModel::Span::Hours);
    // The tester is attached before any rows are set, so it also watches the change signals that
    // setRows causes. In Fatal mode a breach of the model contract aborts the run rather than
    // failing one expectation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(m_rows, false);

    EXPECT_EQ(texts(model, -1), (QStringList{"Período", "Download", "Upload", "Duração", "Custo (tempo)"}));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(texts(model, 0), (QStringList{"14/12/2026 15:00", "1.50 KB", "500 B", "01:00:00", "1.25 " + kEuro}));
    // The estimated hour carries the mark.
    EXPECT_EQ(texts(model, 1), (QStringList{"16/12/2026 14:00 *", "3.00 MB", "1.00 MB", "00:30:00", "0.50 " + kEuro}));
    EXPECT_EQ(texts(model, 2), (QStringList{"Total", "3.00 MB", "1.00 MB", "01:30:00", "1.75 " + kEuro}));
    // The sum is kept in exact bytes: the extra 1536 vanish in the displayed total, which rounds
    // to 3.00 MB.
    EXPECT_EQ(model.totals().all.download, 3 * 1048576 + 1536);
    // The mask picks out the horizontal flag, so a vertical flag combined with it does not matter.
    EXPECT_EQ(model.index(1, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight, Qt::AlignRight);
}

TEST_F(HistoryTableModelTest, ASplittingSourceAddsNationalAndInternationalColumns)
{
    // The split columns go in front of the plain ones, so the index of Download moves from 1 to 5.
    // The two halves add up to the whole: 768 B and 768 B make 1.50 KB.
    HistoryTableModel model(HistoryTableModel::Span::Hours);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(m_rows, true);
    EXPECT_EQ(texts(model, -1),
              (QStringList{"Período", "Download nacional", "Upload nacional", "Download internacional",
                           "Upload internacional", "Download", "Upload", "Duração", "Custo (tempo)"}));
    EXPECT_EQ(texts(model, 0), (QStringList{"14/12/2026 15:00", "768 B", "250 B", "768 B", "250 B", "1.50 KB", "500 B",
                                            "01:00:00", "1.25 " + kEuro}));
    // Back to a source that does not split: the columns go again.
    model.setRows(m_rows, false);
    EXPECT_EQ(model.columnCount(), 5);
}

TEST_F(HistoryTableModelTest, AnEmptyPageHasOnlyAZeroTotal)
{
    // No rows are ever set: a new model must already be valid and show its total row.
    HistoryTableModel model(HistoryTableModel::Span::Days);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(texts(model, 0), (QStringList{"Total", "0 B", "0 B", "00:00:00", "0.00 " + kEuro}));
}

TEST_F(HistoryTableModelTest, PeriodsAreLabelledByHourDayOrMonth)
{
    // The table's label, and the bar's: short, yet one of a kind over 48 hours, two months or 24 months. A month
    // is known by the day it began, as two may begin in one calendar month.
    const struct {
        HistoryTableModel::Span span;
        QString label;
        QString bar;
    } cases[] = {{HistoryTableModel::Span::Hours, "14/12/2026 15:00", "14 15h"},
                 {HistoryTableModel::Span::Days, "14/12/2026", "14/12"},
                 {HistoryTableModel::Span::Months, "14/12/2026", "14/12/26"}};
    for (const auto& c : cases) {
        HistoryTableModel model(c.span);
        // The same stored hour feeds all three models, so the label follows from the model's span
        // and not from the kind of row.
        model.setRows(m_rows, false);
        EXPECT_EQ(model.index(0, 0).data().toString(), c.label);
        EXPECT_EQ(model.barLabel(m_rows.first()), c.bar);
    }
}

TEST_F(HistoryTableModelTest, CsvHoldsTheHeaderEveryRowAndTheTotal)
{
    // Costs lose their padding here: 0.50 on screen is 0.5 in the file. The totals are 3145728 +
    // 1536 = 3147264 bytes down, 1048576 + 500 = 1049076 up and 3600 + 1800 = 5400 seconds. The
    // star of an estimated hour stays in its label.
    HistoryTableModel model(HistoryTableModel::Span::Hours);
    model.setRows(m_rows, false);
    // Numbers a spreadsheet adds: bytes, seconds and euros with a point, the units in the header.
    EXPECT_EQ(ui::TableCsv(model), "Período;Download (bytes);Upload (bytes);Duração (s);Custo (tempo, " + kEuro +
                                       ")\r\n"
                                       "14/12/2026 15:00;1536;500;3600;1.25\r\n"
                                       "16/12/2026 14:00 *;3145728;1048576;1800;0.5\r\n"
                                       "Total;3147264;1049076;5400;1.75\r\n");
    EXPECT_TRUE(model.anyEstimated());
}

TEST(TableCsv, FieldsWithSeparatorsQuotesOrLineBreaksAreQuoted)
{
    // Headers follow the same quoting rule as cells. A quote inside a field is doubled and the
    // field wrapped, so say "hi" becomes "say ""hi""". A lone carriage return needs quoting too,
    // since records end in CR LF.
    QStandardItemModel model(1, 5);
    const QStringList fields{"plain", "a;b", "say \"hi\"", "two\nlines", "cr\rhere"};
    model.setHorizontalHeaderLabels({"A", "B;C", "D", "E", "F"});
    for (int c = 0; c < fields.size(); ++c) {
        // The model takes ownership of the item, so nothing here deletes it.
        model.setItem(0, c, new QStandardItem(fields[c]));
    }
    EXPECT_EQ(ui::TableCsv(model), "A;\"B;C\";D;E;F\r\n"
                                   "plain;\"a;b\";\"say \"\"hi\"\"\";\"two\nlines\";\"cr\rhere\"\r\n");
}
