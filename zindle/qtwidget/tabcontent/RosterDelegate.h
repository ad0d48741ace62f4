// Paints a person's row: presence icon, the name (bold for a room admin) and a grey line
// with the idle time and the status text.
#pragma once

#include <QAbstractItemDelegate>
#include <QFont>
#include <QHash>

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
    // Follows the application font, forgetting what was measured in another.
    void useFont(const QFont &font) const;

    // A list lays out every row on each change, and shaping a name is the dear part: names
    // are measured once per font.
    mutable QFont m_measuredFont;
    mutable int m_lineHeight = 0;
    mutable int m_detailAscent = 0;
    mutable QHash<QString, int> m_nameWidths;

    static constexpr double hMargin = 4.0;
    static constexpr double vMargin = 5.0;
};
