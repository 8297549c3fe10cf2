#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QPainter;
class QRect;

namespace tarnivelo::ui {

// Draws a cell's share, in tenths of a percent under ApplicationsTableModel::ShareRole, as a bar across the cell:
// full across at 100%, and never so thin that a share above nothing cannot be seen.
class ShareBarDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr QRgb kColor = 0x2F6FB5;
    // Room left around the bar, so that the rows' bars stand apart.
    static constexpr int kMarginX = 2;
    static constexpr int kMarginY = 3;

    explicit ShareBarDelegate(QObject* parent = nullptr);

    // The bar of `tenths` (0 to 1000) in `cell`; nothing else is drawn.
    static void paintBar(QPainter& painter, const QRect& cell, int tenths);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace tarnivelo::ui
