#include "ui/ShareBarDelegate.h"

#include "ui/ApplicationsTableModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace tarnivelo::ui {

ShareBarDelegate::ShareBarDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ShareBarDelegate::paintBar(QPainter& painter, const QRect& cell, int tenths)
{
    const QRect room = cell.adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY);
    if (tenths <= 0 || room.width() <= 0 || room.height() <= 0) {
        return;
    }
    int width = static_cast<int>(std::lround(room.width() * std::min(tenths, 1000) / 1000.0));
    width = std::max(width, 1);
    painter.fillRect(QRect(room.left(), room.top(), width, room.height()), QColor::fromRgb(kColor));
}

void ShareBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cell's background and selection as the style draws them, then the bar over them.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, cell.widget);
    painter->save();
    paintBar(*painter, option.rect, index.data(ApplicationsTableModel::ShareRole).toInt());
    painter->restore();
}

QSize ShareBarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Room for a bar that can be read at a glance; the view gives it the width the other columns leave.
    return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(160, 0));
}

} // namespace tarnivelo::ui
