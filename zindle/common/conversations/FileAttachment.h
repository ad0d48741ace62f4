// A file shared in a conversation: the "file" child of a message's extension element or an
// item of the files list. Values are kept as received; whoever puts them into markup escapes.
#pragma once

#include <QByteArray>
#include <QString>

class QDomElement;
class QXmppElement;

struct FileAttachment
{
    explicit FileAttachment(const QXmppElement &file);
    explicit FileAttachment(const QDomElement &file);

    QString fileUrl;
    QString thumbUrl;  // empty: no preview picture
    QString name;      // a path whose last part is the file name
    QString fileName;  // the part of name after its last "/"
    bool sizeValid = false;
    uint size = 0;

private:
    void setFields(const QString &fileUrl, const QString &thumbUrl, const QString &name, const QString &size);
};

// The text after the last "." of a file name as Latin-1 bytes, case kept; the whole name when
// it has no ".".
QByteArray fileExtension(const QString &fileName);
