#include "zindle/common/Emoticon.h"

#include "zindle/common/Utils.h"

#include <QDomElement>

namespace {

struct Table {
    QString path;
    EmoticonHash emoticons;
};

Table &table()
{
    static Table instance;
    return instance;
}

} // namespace

Emoticon Emoticon::fromElement(const QDomElement &element)
{
    Emoticon emoticon;
    emoticon.width = element.firstChildElement(QStringLiteral("w")).text().toInt();
    emoticon.height = element.firstChildElement(QStringLiteral("h")).text().toInt();
    emoticon.path = Utils::childElementText(element, QStringLiteral("path"));
    emoticon.shortcut = Utils::childElementText(element, QStringLiteral("shortcut"));
    return emoticon;
}

namespace EmoticonTable {

QString path() { return table().path; }
void setPath(const QString &path) { table().path = path; }
EmoticonHash emoticons() { return table().emoticons; }
void store(const Emoticon &emoticon) { table().emoticons.insert(emoticon.shortcut.toCaseFolded(), emoticon); }

} // namespace EmoticonTable
