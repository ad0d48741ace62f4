/*
 * Adjusts a copy of the row's style option and leaves the icon and text to the base class.
 */
#include "zindle/qtwidget/PresenceItemDelegate.h"

#include "zindle/qtwidget/PresenceWidget.h"

#include <QPainter>
#include <QtMath>

void PresenceItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem row = option;
    // The fill is painted first so the text lands on top; clearing the selected state keeps the
    // base class from covering it with the highlight.
    if (row.state & QStyle::State_Selected) {
        painter->fillRect(row.rect, QColor(240, 240, 240));
        row.state &= ~QStyle::State_Selected;
        row.state ^= QStyle::State_HasFocus;
    }
    if (index.data(Qt::UserRole).toInt() == PresenceWidget::SettingsEntry) {
        painter->save();
        painter->setPen(QColor(227, 227, 227));
        painter->drawLine(row.rect.topLeft(), row.rect.topRight());
        painter->restore();
    }
    QItemDelegate::paint(painter, row, index);
}

QSize PresenceItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QItemDelegate::sizeHint(option, index);
    // One and a half times the default height: 20 pixels become 30.
    size.setHeight(qRound(size.height() * 1.5));
    return size;
}
