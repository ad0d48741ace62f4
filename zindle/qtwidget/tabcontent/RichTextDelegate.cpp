/*
 * Lets the style draw everything but the text, then lays the text out as HTML in a QTextDocument
 * beside the icon. The size hint builds its document from the same text, so both methods work from
 * the same markup.
 */
#include "zindle/qtwidget/tabcontent/RichTextDelegate.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextDocument>

void RichTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QTextDocument document;
    document.setHtml(item.text);
    // Emptied after the document has taken it, or the style would draw the raw markup underneath.
    item.text.clear();
    QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    const int iconWidth = item.icon.isNull() ? 0 : item.icon.actualSize(item.decorationSize).width();
    painter->save();
    painter->translate(item.rect.left() + iconWidth, item.rect.top());
    const QRect clip(0, 0, item.rect.width() + iconWidth, item.rect.height());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    painter->setClipRect(clip);
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

QSize RichTextDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QTextDocument document;
    document.setHtml(item.text);
    // The width must be set before the size is read, since line breaks and so the height depend on
    // it.
    document.setTextWidth(item.rect.width());
    const QSize icon = item.icon.isNull() ? QSize() : item.icon.actualSize(item.decorationSize);
    return QSize(int(document.idealWidth()) + icon.width(), qMax(icon.height(), int(document.size().height())));
}
