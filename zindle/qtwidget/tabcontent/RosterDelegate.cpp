/*
 * Draws a row by hand from model roles and tells the view how large it is. Both methods take the
 * second line from detailLine, so a row is given room for it just when it is drawn. Measured name
 * widths are cached and shared by all rows of the delegate; useFont must run before they are read,
 * as it empties them when the application font changes.
 */
#include "zindle/qtwidget/tabcontent/RosterDelegate.h"

#include "zindle/common/roomnrostermodels/UserRoles.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace {
const int boldWeight = 75;
const int normalWeight = 50;
const double detailFontShrink = 1.5;
const int minimumNameWidth = 15;
} // namespace

QFont RosterDelegate::detailFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() - detailFontShrink);
    return font;
}

QString RosterDelegate::detailLine(const QModelIndex &index)
{
    const QString idle = index.data(IdleTextRole).toString();
    const QString status = index.data(StatusTextRole).toString();
    return idle.isEmpty() ? status : idle + QLatin1Char(' ') + status;
}

void RosterDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Font and pen changed below must not leak into the next row.
    painter->save();
    const QRect r = option.rect;
    const QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
    painter->drawPixmap(QPointF(r.left() + hMargin, r.top() + vMargin), icon);

    const double x = r.left() + 2 * hMargin + icon.width();
    // In a row 200 wide with a 16 pixel icon, the text starts 24 from the left and may take 169.
    const int available = int(r.width() - 3 * vMargin - icon.width());

    QFont nameFont = QApplication::font();
    nameFont.setWeight(index.data(IsAdminRole).toBool() ? boldWeight : normalWeight);
    // Metrics of the regular font, also for bold names, keep every name on the same baseline.
    const QFontMetrics nameMetrics(QApplication::font());
    const double nameBase = r.top() + vMargin + nameMetrics.ascent();
    painter->setFont(nameFont);
    painter->drawText(QPointF(x, nameBase),
                      QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, available));

    const QString detail = detailLine(index);
    if (!detail.isEmpty()) {
        const QFont smaller = detailFont();
        const QFontMetrics smallerMetrics(smaller);
        painter->setFont(smaller);
        painter->setPen(Qt::lightGray);
        painter->drawText(QPointF(x, nameBase + vMargin + smallerMetrics.ascent()),
                          smallerMetrics.elidedText(detail, Qt::ElideRight, available));
    }
    painter->restore();
}

void RosterDelegate::useFont(const QFont &font) const
{
    // A line height of 0 means nothing has been measured yet.
    if (m_lineHeight > 0 && font == m_measuredFont)
        return;
    m_measuredFont = font;
    m_lineHeight = QFontMetrics(font).height();
    m_detailAscent = QFontMetrics(detailFont()).ascent();
    m_nameWidths.clear();
}

QSize RosterDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option)
    const QFont font = QApplication::font();
    useFont(font);
    const QString name = index.data(Qt::DisplayRole).toString();
    auto nameWidth = m_nameWidths.constFind(name);
    if (nameWidth == m_nameWidths.constEnd())
        nameWidth = m_nameWidths.insert(name, QFontMetrics(font).horizontalAdvance(name));
    const int width = int(2 * hMargin) + qMax(*nameWidth, minimumNameWidth);
    int height = int(m_lineHeight + 2 * vMargin);
    // A line height of 16 gives a row of 26; a detail ascent of 10 makes it 36.
    if (!detailLine(index).isEmpty())
        height += m_detailAscent;
    return QSize(width, height);
}
