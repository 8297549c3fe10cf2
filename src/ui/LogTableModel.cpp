/*
 * Turns log rows into table cells and keeps the attached views in step as the log grows or is read
 * anew. m_rows holds the log rows and m_display maps shown rows to them, with an entry of its own
 * for the empty row after a totals row; apply changes both together. Views are told in display
 * rows, so the ranges are worked out before the data changes. A cell is found by going from
 * display row to log row and from column to kind, and kindText makes its text. Copying, the totals
 * colour and the escudo hint start from that text.
 */
#include "ui/LogTableModel.h"

#include "rules/Formatting.h"
#include "rules/ListText.h"

#include <QColor>

#include <algorithm>
#include <iterator>

namespace tarnivelo::ui {

namespace {

const QString kHeaders = QStringLiteral(
    "Início;Duração;Custo;Período;Down Nac;Up Nac;Down Int;Up Int;Down Total;Up Total;Ligação;IP Público");
const QString kDefaultWidths = QStringLiteral("108,53,47,55,60,60,60,60,60,60,143,90");
const QString kTotals = QStringLiteral("Totais:");

// Where each byte-count kind (5 to 10) finds its counter; connection and totals rows store them alike.
qint64 counterOf(const rules::TrafficCounters& c, int kind)
{
    switch (kind) {
    case 5: return c.downnac;
    case 6: return c.upnac;
    case 7: return c.downint;
    case 8: return c.upint;
    case 9: return c.download;
    default: return c.upload;
    }
}

} // namespace

LogTableModel::LogTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Kinds count from 1, as the list items do: kind 1 gives "Início" and kind 3 "Custo". The order of
// kHeaders and kDefaultWidths is therefore tied to the kind numbers.
QString LogTableModel::kindHeader(int kind)
{
    return rules::ListItem(kHeaders, QLatin1Char(';'), kind);
}

int LogTableModel::kindDefaultWidth(int kind)
{
    return rules::ListItem(kDefaultWidths, QLatin1Char(','), kind).toInt();
}

// Elements that fail are skipped without stopping the rest: "3,x,13,3" gives 3 and 3, since "x" is
// no integer and 13 is above kKinds.
std::vector<int> LogTableModel::parseColumnList(const QString& text)
{
    std::vector<int> kinds;
    const int count = rules::ListCount(text, QLatin1Char(','));
    for (int i = 1; i <= count; ++i) {
        bool ok = false;
        const int kind = rules::ListItem(text, QLatin1Char(','), i).toInt(&ok);
        if (ok && kind >= 1 && kind <= kKinds) {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

QString LogTableModel::columnListText(const std::vector<int>& kinds)
{
    QString text;
    for (const int kind : kinds) {
        if (!text.isEmpty()) {
            text += QLatin1Char(',');
        }
        text += QString::number(kind);
    }
    return text;
}

void LogTableModel::setColumns(std::vector<int> kinds)
{
    // A reset makes views drop their selection and scroll state, so an unchanged list must not
    // cause one.
    if (kinds == m_kinds) {
        return;
    }
    beginResetModel();
    m_kinds = std::move(kinds);
    endResetModel();
}

// Takes the update by value and moves its rows into m_rows. A whole update replaces everything
// under a model reset; otherwise the dropped rows go first and the new ones are appended after
// what is left, each step with its own notice to the views.
void LogTableModel::apply(store::LogFollower::Update update)
{
    if (update.whole) {
        beginResetModel();
        m_rows = std::move(update.rows);
        m_display.clear();
        // Room for one separator per 16 log rows: 1600 rows reserve 1700 entries. More separators
        // than that merely make the vector grow.
        m_display.reserve(m_rows.size() + m_rows.size() / 16);
        appendDisplayRows(0);
        endResetModel();
        return;
    }

    // With no columns chosen rowCount is 0, so announcing rows would contradict what views see.
    // The data is still updated, ready for when setColumns resets the model.
    const bool shown = !m_kinds.empty();
    // Capped at the rows held, so that the subtraction below cannot wrap around.
    const std::size_t dropped = std::min(update.dropped, m_rows.size());
    if (dropped > 0) {
        const std::size_t first = m_rows.size() - dropped;
        // Must be looked up before the erase, because displayRowOf reads m_rows. For a connection,
        // a totals row and a connection, m_display is 0, 1, -1, 2; dropping one log row gives
        // first = 2 and from = 3, so the separator stays with its totals row.
        const int from = displayRowOf(first);
        if (shown) {
            beginRemoveRows({}, from, static_cast<int>(m_display.size()) - 1);
        }
        m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(first), m_rows.end());
        m_display.resize(static_cast<std::size_t>(from));
        if (shown) {
            endRemoveRows();
        }
    }
    if (update.rows.empty()) {
        return;
    }
    // Each new totals row brings a separator, and beginInsertRows needs the full count beforehand:
    // three rows with one totals row among them add four display rows. Counting also has to come
    // before the rows are moved out of the update.
    const auto separators =
        std::count_if(update.rows.begin(), update.rows.end(), [](const store::LogRow& r) { return r.totals; });
    const int oldCount = static_cast<int>(m_display.size());
    const int added = static_cast<int>(update.rows.size()) + static_cast<int>(separators);
    if (shown) {
        beginInsertRows({}, oldCount, oldCount + added - 1);
    }
    const std::size_t firstNew = m_rows.size();
    m_rows.insert(m_rows.end(), std::make_move_iterator(update.rows.begin()),
                  std::make_move_iterator(update.rows.end()));
    appendDisplayRows(firstNew);
    if (shown) {
        endInsertRows();
    }
}

// Expects m_display to cover exactly the log rows before firstLogRow; the new entries go on its
// end.
void LogTableModel::appendDisplayRows(std::size_t firstLogRow)
{
    for (std::size_t i = firstLogRow; i < m_rows.size(); ++i) {
        m_display.push_back(static_cast<int>(i));
        if (m_rows[i].totals) {
            m_display.push_back(kSeparator);
        }
    }
}

int LogTableModel::displayRowOf(std::size_t firstLogRow) const
{
    // Rows are only ever taken off the end, so the search from the end is short.
    for (auto i = static_cast<qsizetype>(m_display.size()) - 1; i >= 0; --i) {
        const int entry = m_display[static_cast<std::size_t>(i)];
        if (entry != kSeparator && static_cast<std::size_t>(entry) < firstLogRow) {
            // This is the last log row that stays. The answer is the row after it, or two after
            // when it is a totals row whose separator stays too.
            return static_cast<int>(i) + (m_rows[static_cast<std::size_t>(entry)].totals ? 2 : 1);
        }
    }
    // No log row comes before firstLogRow, so the display rows start at the top.
    return 0;
}

// Totals rows differ from connections in kind 1 alone, where the label takes the place of the
// start time; the other kinds read the same members for both. Kinds 5 to 10 reach the default
// branch.
QString LogTableModel::kindText(const store::LogRow& row, int kind) const
{
    switch (kind) {
    case 1: {
        if (row.totals) {
            return kTotals;
        }
        const QString date = row.date();
        const QString time = row.time();
        return date.isEmpty() && time.isEmpty() ? QString() : date + QLatin1Char(' ') + time;
    }
    case 2: return row.duration();
    case 3: {
        // A line cut short has no cost: an empty cell, not a lone euro sign.
        const QString cost = row.cost();
        return cost.isEmpty() ? QString() : cost + QLatin1Char(' ') + rules::kEuro;
    }
    case 4: return row.period();
    case 11: return row.name();
    case 12: return row.address();
    default: return rules::FormatBytes(counterOf(row.counters, kind));
    }
}

QString LogTableModel::cellText(int row, int column) const
{
    // Positions outside the table give empty text, so copyText can pass its rectangle on
    // unchecked.
    if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= m_display.size() ||
        static_cast<std::size_t>(column) >= m_kinds.size()) {
        return {};
    }
    const int entry = m_display[static_cast<std::size_t>(row)];
    if (entry == kSeparator) {
        return {};
    }
    return kindText(m_rows[static_cast<std::size_t>(entry)], m_kinds[static_cast<std::size_t>(column)]);
}

QString LogTableModel::copyText(int top, int left, int bottom, int right) const
{
    QString text;
    for (int r = top; r <= bottom; ++r) {
        if (r > top) {
            text += QLatin1String("\r\n");
        }
        for (int c = left; c <= right; ++c) {
            if (c > left) {
                text += QLatin1Char('\t');
            }
            text += cellText(r, c);
        }
    }
    return text;
}

// Works on the cell's shown text, euro sign included, not on the log row.
QString LogTableModel::escudoHint(const QString& cell)
{
    bool ok = false;
    // QString reads "." as the decimal separator and takes no grouping, so "1,5" is not a number here.
    const double euros = rules::NumericChars(cell).toDouble(&ok);
    return ok ? rules::FormatEscudos(euros) : QString();
}

int LogTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || m_kinds.empty()) {
        return 0;
    }
    return static_cast<int>(m_display.size());
}

int LogTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    return std::max(1, static_cast<int>(m_kinds.size()));
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid indexes, those of another model and those out of range, so the column can
    // be used to index m_kinds below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole: return cellText(index.row(), index.column());
    case Qt::BackgroundRole:
        // Only while "Início" leads: the first cell of a totals row is what marks it.
        if (cellText(index.row(), 0) == kTotals) {
            return QColor::fromRgb(kTotalsColour);
        }
        return {};
    case Qt::ToolTipRole: {
        if (static_cast<std::size_t>(index.column()) >= m_kinds.size() ||
            m_kinds[static_cast<std::size_t>(index.column())] != kCost) {
            return {};
        }
        const QString cell = cellText(index.row(), index.column());
        if (cell.isEmpty()) {
            return {};
        }
        const QString hint = escudoHint(cell);
        return hint.isEmpty() ? QVariant() : QVariant(hint);
    }
    default: return {};
    }
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section < 0 || section >= columnCount()) {
            return {};
        }
        // The single column shown when no kind is chosen has no kind to look up, so its header is
        // empty.
        return m_kinds.empty() ? QString() : kindHeader(m_kinds[static_cast<std::size_t>(section)]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags LogTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace tarnivelo::ui
