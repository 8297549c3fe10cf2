/*
 * Paints a cell in two passes: the widget's style draws the cell without its text, then the text
 * is drawn over it at the grid's own indent.
 */
#include "ui/GridCellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace tarnivelo::ui {

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Left in, the text would be painted twice, at the style's position and again below.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    if (text.isEmpty()) {
        return;
    }
    // A cell 100 pixels wide leaves 97 for the text: 2 go on the left and 1 on the right.
    const QRect area = opt.rect.adjusted(kTextIndent, 0, -1, 0);
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) != 0 ? QPalette::Normal : QPalette::Disabled;
    const QPalette::ColorRole role =
        (opt.state & QStyle::State_Selected) != 0 ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, role));
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      opt.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
    painter->restore();
}

} // namespace tarnivelo::ui
