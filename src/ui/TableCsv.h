#pragma once

#include <QString>

class QAbstractItemModel;

namespace tarnivelo::ui {

// A table as CSV text: the header row, then every row as shown, fields separated by ";" and lines ended by CR LF.
// A field holding the separator, a quote or a line break is quoted, its quotes doubled.
QString TableCsv(const QAbstractItemModel& model);

} // namespace tarnivelo::ui
