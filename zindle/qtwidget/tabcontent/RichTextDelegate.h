// Draws an item's display text as HTML, so that the matched part of a name in the mention
// completer's list shows highlighted.
#pragma once

#include <QStyledItemDelegate>

class RichTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
