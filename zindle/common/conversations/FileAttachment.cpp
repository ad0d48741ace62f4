/*
 * Reads the same four child elements from a stanza extension or from a DOM node and passes their
 * text to one shared setter, so both sources fill the fields alike.
 */
#include "zindle/common/conversations/FileAttachment.h"

#include <QDomElement>
#include <QXmppElement.h>

FileAttachment::FileAttachment(const QXmppElement &file)
{
    setFields(file.firstChildElement(QStringLiteral("file_url")).value(),
              file.firstChildElement(QStringLiteral("thumb_url")).value(),
              file.firstChildElement(QStringLiteral("name")).value(),
              file.firstChildElement(QStringLiteral("size")).value());
}

FileAttachment::FileAttachment(const QDomElement &file)
{
    setFields(file.firstChildElement(QStringLiteral("file_url")).text(),
              file.firstChildElement(QStringLiteral("thumb_url")).text(),
              file.firstChildElement(QStringLiteral("name")).text(),
              file.firstChildElement(QStringLiteral("size")).text());
}

void FileAttachment::setFields(const QString &fileUrl, const QString &thumbUrl, const QString &name,
                               const QString &size)
{
    this->fileUrl = fileUrl;
    this->thumbUrl = thumbUrl;
    this->name = name;
    // Without a slash lastIndexOf gives -1 and the whole name is kept; "a/b.png" gives "b.png".
    fileName = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // Empty or non-numeric text, or a number too large for uint, gives size 0 with sizeValid
    // false.
    this->size = size.toUInt(&sizeValid);
}

QByteArray fileExtension(const QString &fileName)
{
    return fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toLatin1();
}
