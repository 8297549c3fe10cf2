/*
 * Turns a list of usage rows into a table with a summed last row, for the screen and for CSV.
 * Everything is derived when rows are set: the column list, the totals and whether counted figures
 * differ from all traffic. Later reads only look these up, mapping a section to its Column through
 * m_columns, so cells and headers follow the same layout. The role then decides the form: display
 * text for a view, plain numbers with units in the header for a spreadsheet.
 */
#include "ui/HistoryTableModel.h"

#include "ui/TableCsv.h"

#include "rules/Formatting.h"
#include "rules/HourSplit.h"

#include <algorithm>
#include <limits>

namespace tarnivelo::ui {

HistoryTableModel::HistoryTableModel(Span span, QObject* parent) : QAbstractTableModel(parent), m_span(span)
{
    // An empty set still lays out the columns, so the headers and the total row exist before the
    // first real rows arrive.
    setRows({}, false);
}

void HistoryTableModel::setRows(QList<store::HistoryRow> rows, bool split, store::NetworkScope::Kind networks)
{
    // Rows and columns can both change here, so the whole change sits inside one model reset:
    // attached views drop their old indexes and read the new shape only after endResetModel().
    beginResetModel();
    m_rows = std::move(rows);
    m_split = split;
    m_networks = networks;
    // Taken from the rows just stored and needed before the columns are chosen, since it decides
    // whether the counted pair appears. The headers read it too.
    m_bothKinds = store::CountedDiffers(m_rows);
    m_columns = {Column::Period};
    if (networks == store::NetworkScope::Kind::Each) {
        m_columns << Column::Network;
    }
    if (split) {
        m_columns << Column::DownNac << Column::UpNac << Column::DownInt << Column::UpInt;
    }
    if (m_bothKinds) {
        m_columns << Column::DownCounted << Column::UpCounted;
    }
    // These four are present in every layout. Without a split, a network column or counted
    // figures, the table is Period, Download, Upload, Duration, Cost.
    m_columns << Column::Download << Column::Upload << Column::Duration << Column::Cost;
    // Cleared first, because the sum below adds to what is there and a refresh would otherwise
    // count the earlier rows again.
    m_totals = {};
    for (const store::HistoryRow& row : m_rows) {
        m_totals += row.amount;
    }
    endResetModel();
}

QString HistoryTableModel::costName() const
{
    // The traffic tariff prices a month's whole traffic: a network's share of a month has its time cost alone.
    return store::CostName(m_span == Span::Months && m_networks == store::NetworkScope::Kind::All);
}

QString HistoryTableModel::headerOf(Column column) const
{
    // All traffic is named as such only beside the counted traffic.
    const auto all = [this](const QString& name) { return m_bothKinds ? store::KindName(name, false) : name; };
    switch (column) {
    case Column::Period: return QStringLiteral("Período");
    case Column::Network: return QStringLiteral("Rede");
    case Column::Download: return all(QStringLiteral("Download"));
    case Column::Upload: return all(QStringLiteral("Upload"));
    case Column::DownNac: return all(QStringLiteral("Download nacional"));
    case Column::UpNac: return all(QStringLiteral("Upload nacional"));
    case Column::DownInt: return all(QStringLiteral("Download internacional"));
    case Column::UpInt: return all(QStringLiteral("Upload internacional"));
    case Column::DownCounted: return store::KindName(QStringLiteral("Download"), true);
    case Column::UpCounted: return store::KindName(QStringLiteral("Upload"), true);
    case Column::Duration: return QStringLiteral("Duração");
    case Column::Cost: return costName();
    }
    return {};
}

QString HistoryTableModel::periodText(const store::HistoryRow& row) const
{
    const QDate day = row.start.date();
    // An estimated row was built from the log, not measured; the mark says so.
    const QString mark = row.estimated ? QStringLiteral(" *") : QString();
    switch (m_span) {
    case Span::Hours:
        return row.start.toString(QStringLiteral("dd/MM/yyyy HH:00")) + rules::RepeatedHourMark(row.start) + mark;
    // A month is known by the day it began: with a reset day other than the 1st, or a reset made by hand, two
    // accounting months can begin in one calendar month.
    case Span::Days:
    case Span::Months: return day.toString(QStringLiteral("dd/MM/yyyy")) + mark;
    }
    return {};
}

// Shorter than the table's period text and without the estimate mark. Different rows can share a
// label, such as the same day and month of two years; HistoryPage::drawChart pads repeats to keep
// their bars apart.
QString HistoryTableModel::barLabel(const store::HistoryRow& row) const
{
    switch (m_span) {
    case Span::Hours: return row.start.toString(QStringLiteral("dd HH'h'")) + rules::RepeatedHourMark(row.start);
    case Span::Days: return row.start.toString(QStringLiteral("dd/MM"));
    case Span::Months: return row.start.toString(QStringLiteral("dd/MM/yy"));
    }
    return {};
}

// Takes an amount rather than a row, so that the total row is formatted by the same code as the
// others. Period and network are not part of an amount and are answered by data() before it gets
// here.
QString HistoryTableModel::cellText(const rules::UsageAmount& amount, Column column) const
{
    const rules::TrafficCounters& bytes = amount.all;
    switch (column) {
    case Column::Period:
    case Column::Network: return {};
    case Column::Download: return rules::FormatBytes(bytes.download);
    case Column::Upload: return rules::FormatBytes(bytes.upload);
    case Column::DownNac: return rules::FormatBytes(bytes.downnac);
    case Column::UpNac: return rules::FormatBytes(bytes.upnac);
    case Column::DownInt: return rules::FormatBytes(bytes.downint);
    case Column::UpInt: return rules::FormatBytes(bytes.upint);
    case Column::DownCounted: return rules::FormatBytes(amount.counted.download);
    case Column::UpCounted: return rules::FormatBytes(amount.counted.upload);
    case Column::Duration:
        // Clamped before narrowing, as the cast alone would wrap: -1 second would become
        // 4294967295 instead of 0, and longer sums would start again from 0.
        return rules::FormatDuration(
            static_cast<quint32>(std::clamp<qint64>(amount.seconds, 0, std::numeric_limits<quint32>::max())));
    case Column::Cost: return rules::FormatMoney(amount.cost) + QLatin1Char(' ') + rules::kEuro;
    }
    return {};
}

// The unformatted counterpart of cellText(): byte counts as stored and the duration in whole
// seconds, not clamped.
QVariant HistoryTableModel::cellNumber(const rules::UsageAmount& amount, Column column) const
{
    const rules::TrafficCounters& bytes = amount.all;
    switch (column) {
    case Column::Period:
    case Column::Network: return {};
    case Column::Download: return bytes.download;
    case Column::Upload: return bytes.upload;
    case Column::DownNac: return bytes.downnac;
    case Column::UpNac: return bytes.upnac;
    case Column::DownInt: return bytes.downint;
    case Column::UpInt: return bytes.upint;
    case Column::DownCounted: return amount.counted.download;
    case Column::UpCounted: return amount.counted.upload;
    case Column::Duration: return amount.seconds;
    // Whatever the user's locale, with a point: the number a spreadsheet reads, to the cent and beyond.
    case Column::Cost: return QString::number(amount.cost, 'g', 15);
    }
    return {};
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const
{
    // The extra row is the total, so an empty model still has one row. A table's cells have no
    // children, hence 0 under a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size()) + 1;
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    // The lookups below rely on this check: it leaves a column within m_columns and a row no
    // greater than m_rows.size().
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Column column = m_columns.at(index.column());
    if (role == Qt::TextAlignmentRole) {
        const bool text = column == Column::Period || column == Column::Network;
        return QVariant::fromValue(text ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != kCsvRole) {
        return {};
    }
    // With 3 rows stored, rows 0 to 2 are data and row 3 is the total. It has no entry in m_rows,
    // so each branch tests this before calling at().
    const bool isTotal = index.row() == m_rows.size();
    if (column == Column::Period) {
        return isTotal ? QStringLiteral("Total") : periodText(m_rows.at(index.row()));
    }
    if (column == Column::Network) {
        return isTotal ? QString() : store::NetworkName(m_rows.at(index.row()).network);
    }
    const rules::UsageAmount& amount = isTotal ? m_totals : m_rows.at(index.row()).amount;
    return role == kCsvRole ? cellNumber(amount, column) : QVariant(cellText(amount, column));
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A section arrives as a bare number without an index to check, so its range is tested here
    // before at().
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != kCsvRole) || section < 0 ||
        section >= m_columns.size()) {
        return {};
    }
    const Column column = m_columns.at(section);
    const QString header = headerOf(column);
    // Period and network hold text, so they carry no unit in the CSV either.
    if (role == Qt::DisplayRole || column == Column::Period || column == Column::Network) {
        return header;
    }
    // "Download (bytes)", "Download (contado, bytes)", "Custo (tempo, €)".
    const QString unit = column == Column::Duration ? QStringLiteral("s")
                         : column == Column::Cost   ? QString(rules::kEuro)
                                                    : QStringLiteral("bytes");
    // A name that already ends in a bracket takes the unit inside it: the closing bracket is cut
    // off, the unit added after a comma, and the bracket put back.
    const QString named = header.endsWith(QLatin1Char(')'))
                              ? header.chopped(1) + QStringLiteral(", ") + unit + QLatin1Char(')')
                              : header + QStringLiteral(" (") + unit + QLatin1Char(')');
    return named;
}

bool HistoryTableModel::anyEstimated() const
{
    // False when there are no rows, so HistoryPage hides its note under an empty table.
    return std::any_of(m_rows.begin(), m_rows.end(), [](const store::HistoryRow& row) { return row.estimated; });
}

} // namespace tarnivelo::ui
