#pragma once

#include "store/ConnectionLog.h"
#include "store/LogFollower.h"

#include <QAbstractTableModel>
#include <QRgb>
#include <QString>

#include <vector>

namespace tarnivelo::ui {

// The connection log as a table: one row per connection, a "Totais:" row for each month closed by a reset and an
// empty row after it. The columns are a list of column kinds (1 to 12), in the order the user chose; a kind may
// appear twice. With no kind chosen there is one empty column and no rows.
class LogTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kKinds = 12;
    static constexpr int kCost = 3; // "Custo": the kind with the escudo hint
    // The light yellow of "Totais:" rows.
    static constexpr QRgb kTotalsColour = 0xFFFFFFC0;

    explicit LogTableModel(QObject* parent = nullptr);

    static QString kindHeader(int kind);
    static int kindDefaultWidth(int kind);
    // The stored column list read back: only the elements that are integers from 1 to 12 are kept, in order,
    // duplicates included.
    static std::vector<int> parseColumnList(const QString& text);
    static QString columnListText(const std::vector<int>& kinds);

    const std::vector<int>& columns() const { return m_kinds; }
    void setColumns(std::vector<int> kinds);
    // The rows read from the log: a whole new set, or rows taken off the end and appended.
    void apply(store::LogFollower::Update update);
    // Log rows held (totals rows counted once, their separators not).
    std::size_t logRowCount() const { return m_rows.size(); }

    // The text of a cell, as shown.
    QString cellText(int row, int column) const;
    // The cells of a rectangle: left to right joined by tabs, rows top to bottom joined by CR LF, nothing after the
    // last.
    QString copyText(int top, int left, int bottom, int right) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static constexpr int kSeparator = -1;

    QString kindText(const store::LogRow& row, int kind) const;
    // The amount in escudos for a cost cell; empty when the text holds no number.
    static QString escudoHint(const QString& cell);
    void appendDisplayRows(std::size_t firstLogRow);
    // Display rows of the log rows from `firstLogRow` to the end.
    int displayRowOf(std::size_t firstLogRow) const;

    std::vector<int> m_kinds;
    std::vector<store::LogRow> m_rows;
    // Each shown row: the index of its log row, or kSeparator for the empty row after a totals row.
    std::vector<int> m_display;
};

} // namespace tarnivelo::ui
