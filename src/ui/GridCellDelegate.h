#pragma once

#include <QStyledItemDelegate>

namespace tarnivelo::ui {

// Draws a table cell as a string grid does: its background (or the selection), then its text on one line,
// 2 pixels in from the left edge and cut short with an ellipsis when the column is too narrow.
class GridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kTextIndent = 2;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace tarnivelo::ui
