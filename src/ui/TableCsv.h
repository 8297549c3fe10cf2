#pragma once

#include <Qt>

#include <QString>

class QAbstractItemModel;

namespace tarnivelo::ui {

// Where a model gives a cell or a header under this role, the CSV takes it instead of the text shown: figures as
// numbers a spreadsheet adds (bytes, seconds, euros with a decimal point), headers with their units.
inline constexpr int kCsvRole = Qt::UserRole + 0x100;

// A table as CSV text: the header row, then every row as shown, fields separated by ";" and lines ended by CR LF.
// A field holding the separator, a quote or a line break is quoted, its quotes doubled.
QString TableCsv(const QAbstractItemModel& model);

} // namespace tarnivelo::ui
