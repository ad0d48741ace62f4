/*
 * Switches a label between one elided line and wrapped full text. The word-wrap flag is the state
 * shared by all steps: entering may set it, leaving clears it, and painting draws the dots only
 * while it is off.
 */
#include "zindle/qtwidget/tabcontent/ElideLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

const QString ellipsis = QStringLiteral("...");

// Measured once per process, with the font of the first label entered.
int oneLineHeight(const QFontMetrics &metrics)
{
    // The height of a single "M" stands for one line; anything taller has wrapped.
    static const int height = metrics.boundingRect(QRect(0, 0, 50, 5), Qt::TextWordWrap, QStringLiteral("M")).height();
    return height;
}

QString plainText(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}

} // namespace

ElideLabel::ElideLabel(QWidget *parent)
    : QLabel(parent)
{
}

ElideLabel::ElideLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
}

void ElideLabel::enterEvent(QEvent *event)
{
    QLabel::enterEvent(event);
    const int lineHeight = oneLineHeight(fontMetrics());
    // Tags do not count towards the width; entities do.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // Works on a copy, so the label keeps its markup. "a &amp; b" is measured as nine characters,
    // not five.
    const QString withoutTags = QString(text()).remove(tag);
    if (fontMetrics().boundingRect(rect(), Qt::TextWordWrap, withoutTags).height() > lineHeight) {
        setWordWrap(true);
        adjustSize();
    } else {
        setWordWrap(false);
    }
}

void ElideLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    setWordWrap(false);
    adjustSize();
}

bool ElideLabel::showsEllipsis() const
{
    return !wordWrap() && fontMetrics().horizontalAdvance(plainText(text())) > contentsRect().width();
}

void ElideLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!showsEllipsis())
        return;
    const QRect contents = contentsRect();
    const int width = fontMetrics().horizontalAdvance(ellipsis);
    // right() is the last pixel inside, hence the + 1: with contents from 0 to 99 and dots 12
    // wide, the box starts at 88 and ends at 99.
    const QRect box(contents.right() - width + 1, contents.top(), width, contents.height() - 2);
    QPainter painter(this);
    // Hides the text already painted there, so the dots do not overlap it.
    painter.fillRect(box, palette().color(QPalette::Window));
    painter.drawText(box, Qt::AlignVCenter, ellipsis);
}
