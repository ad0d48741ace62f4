/*
 * Draws each row as two lines from the item's roles, the name above the sender and date. paint and
 * sizeHint both ask isFileRow whether an icon needs room, so a change to the line heights concerns
 * both.
 */
#include "zindle/qtwidget/tabcontent/SidebarListDelegate.h"

#include "zindle/common/roomnrostermodels/SidebarModel.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPixmap>

namespace {

const int fileIconSize = 16;
const QColor titleColour(16, 92, 182);
const QColor detailColour(102, 102, 102);

bool isFileRow(const QModelIndex &index)
{
    return index.data(SidebarModel::SidebarTypeRole).toInt() == SidebarModel::FileSidebar;
}

} // namespace

// paint and sizeHint share this text, so the width measured is that of the date drawn.
QString SidebarListDelegate::dateText(const QDateTime &date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

void SidebarListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QPen keptPen = painter->pen();
    const QRectF r = option.rect;
    const QFontMetricsF f(option.font);
    const double m = m_margin;
    // drawText takes a baseline, not a top edge, hence the ascent.
    double base = r.top() + m + f.ascent();
    const double available = r.width() - 2 * m;
    const double half = available / 2;
    // In a row 210 wide at left 0, available is 200, half 100 and each column 97.5; the sender
    // starts at x 5, the date at 110.
    const double secondWidth = half - m / 2;

    double textOffset = 0;
    double lineHeight = f.height();
    if (isFileRow(index)) {
        painter->drawPixmap(QPointF(r.left() + m, r.top() + m), index.data(Qt::DecorationRole).value<QPixmap>());
        textOffset = m + fileIconSize;
        lineHeight = qMax(f.height(), m / 2 + fileIconSize);
        // Centres small letters on the middle of the icon, unless that lifts the text above the
        // margin. With top 0, ascent 10 and x-height 6, the baseline is the larger of 15 and 16.
        base = qMax(base, r.top() + m + 8 + f.xHeight() / 2);
    }

    QPen pen = keptPen;
    pen.setColor(titleColour);
    painter->setPen(pen);
    const QString name = index.data(SidebarModel::ItemNameRole).toString();
    painter->drawText(QPointF(r.left() + m + textOffset, base), f.elidedText(name, Qt::ElideRight, available));

    pen.setColor(detailColour);
    painter->setPen(pen);
    const double secondBase = base + lineHeight;
    const QString sender = index.data(SidebarModel::ItemSenderRole).toString();
    painter->drawText(QPointF(r.left() + m, secondBase), f.elidedText(sender, Qt::ElideRight, secondWidth));
    const QString date = dateText(index.data(SidebarModel::ItemDateRole).toDateTime());
    painter->drawText(QPointF(r.left() + 2 * m + half, secondBase), f.elidedText(date, Qt::ElideRight, secondWidth));
    // The view paints other rows with the same painter, so its pen is put back.
    painter->setPen(keptPen);
}

QSize SidebarListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics f(option.font);
    const int nameWidth = f.horizontalAdvance(index.data(SidebarModel::ItemNameRole).toString());
    const int detailWidth = int(f.horizontalAdvance(index.data(SidebarModel::ItemSenderRole).toString())
                                + f.horizontalAdvance(dateText(index.data(SidebarModel::ItemDateRole).toDateTime()))
                                + m_margin);
    const int secondLineHeight = isFileRow(index) ? qMax(f.height(), fileIconSize) : f.height();
    // With name 80, sender 40 and date 50 wide, the second line needs 95 and the row 105. At font
    // height 14 a file row is 14 + 16 + 10 = 40 high, a link row 38.
    return QSize(int(qMax(nameWidth, detailWidth) + 2 * m_margin),
                 int(f.height() + secondLineHeight + 2 * m_margin));
}

// No style option is at hand here, so the application font stands in. At font height 14, y 18 is
// on the title and 19 is not. There is no lower bound: the caller must have found the row first.
bool SidebarListDelegate::isOverTitle(int y) const
{
    return y < QFontMetricsF(QApplication::font()).height() + m_margin;
}
