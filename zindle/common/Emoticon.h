// The service's custom emoticons and the process-wide table they are kept in, keyed by the
// case-folded shortcut. The table only grows; every session of the process shares it.
#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

class QDomElement;

struct Emoticon {
    int width = 0;
    int height = 0;
    QString path;     // relative to the emoticon path, HTML-escaped
    QString shortcut; // HTML-escaped

    // From the children "path", "shortcut", "w" and "h"; missing ones read as empty or 0.
    static Emoticon fromElement(const QDomElement &element);
};

using EmoticonHash = QHash<QString, Emoticon>;
Q_DECLARE_METATYPE(EmoticonHash)

namespace EmoticonTable {

QString path();
void setPath(const QString &path);
EmoticonHash emoticons();
// Replaces an emoticon with the same case-folded shortcut.
void store(const Emoticon &emoticon);

} // namespace EmoticonTable
