// Paints a person's row: presence icon, the name (bold for a room admin) and a grey line
// with the idle time and the status text.
#pragma once

#include <QAbstractItemDelegate>

class RosterDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    using QAbstractItemDelegate::QAbstractItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The idle text and the status text, one blank apart; empty when both are.
    static QString detailLine(const QModelIndex &index);

private:
    static QFont detailFont();

    static constexpr double hMargin = 4.0;
    static constexpr double vMargin = 5.0;
};
