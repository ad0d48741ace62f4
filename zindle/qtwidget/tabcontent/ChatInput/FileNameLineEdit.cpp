/*
 * Paints a file name with its size while unfocused, and hands painting back to QLineEdit during
 * editing.
 */
#include "zindle/qtwidget/tabcontent/ChatInput/FileNameLineEdit.h"

#include <QPainter>
#include <QtDebug>

FileNameLineEdit::FileNameLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
}

QString FileNameLineEdit::sizeText(qint64 size)
{
    // The integer division picks the unit and the floating one the digits: 1536 gives "1.5 KB",
    // 1048576 gives "1.0 MB".
    if (size / 1024 < 1024)
        return QString::number(size / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(size / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

void FileNameLineEdit::paintEvent(QPaintEvent *event)
{
    if (hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    const QString size = sizeText(m_size);
    const QRect area = rect();
    const int sizeWidth = fontMetrics().horizontalAdvance(size);
    // The size gets its full width first and the name is elided into the rest. In a 200 pixel
    // field with a 50 pixel size, the name covers 0 to 149 and the size starts at 150.
    const QRect nameArea(area.left(), area.top(), area.width() - sizeWidth, area.height());
    const QRect sizeArea(nameArea.right() + 1, area.top(), sizeWidth, area.height());
    painter.drawText(nameArea, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideMiddle, nameArea.width()));
    painter.drawText(sizeArea, Qt::AlignCenter, size);
}

void FileNameLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // With everything selected, typing replaces the whole name at once.
    selectAll();
    qDebug() << "file name focused, length" << text().length();
}
