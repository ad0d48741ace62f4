// Draws the presence selector's rows: taller than the default, a flat fill instead of the
// selection highlight, and a thin line above Settings that parts the states from the commands.
#pragma once

#include <QItemDelegate>

class PresenceItemDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    using QItemDelegate::QItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
