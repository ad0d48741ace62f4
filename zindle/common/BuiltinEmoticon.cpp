#include "zindle/common/BuiltinEmoticon.h"

#include "zindle/common/HtmlEscape.h"

BuiltinEmoticon::BuiltinEmoticon(const QString &shortcut, const QString &pattern, const QString &fileName, int width,
                                 int height)
    : fileName(fileName)
    , shortcut(shortcut)
    , pattern(pattern)
{
    // The title sits in an apostrophe-quoted attribute, so ":'(" must not end it early.
    html = QStringLiteral("<img src='qrc:/emoticons/%1' title='%2' width='%3' height='%4' />")
               .arg(fileName, htmlEscape(shortcut), QString::number(width), QString::number(height));
}
