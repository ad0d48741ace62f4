// Paints a row of the Files or Links page: the name as a blue title line (a file's type icon
// before it), and in grey who shared it and when.
#pragma once

#include <QAbstractItemDelegate>

class SidebarListDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    using QAbstractItemDelegate::QAbstractItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Whether y, measured from a row's top, lies on its title line (the link).
    virtual bool isOverTitle(int y) const;

    static QString dateText(const QDateTime &date);

private:
    const double m_margin = 5.0;
};
