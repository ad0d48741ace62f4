#include "zindle/common/BuiltinEmoticon.h"

#include "zindle/common/HtmlEscape.h"

namespace {

QString standAlonePattern(const QStringList &spellings)
{
    QStringList alternatives;
    for (const QString &spelling : spellings)
        alternatives << QRegularExpression::escape(spelling);
    return QStringLiteral("(?<!\\w)(?:") + alternatives.join(QLatin1Char('|')) + QStringLiteral(")(?!\\w)");
}

} // namespace

BuiltinEmoticon::BuiltinEmoticon(const QStringList &spellings, const QString &fileName, int width, int height)
    : fileName(fileName)
    , shortcut(spellings.value(0))
    , spellings(spellings)
    , pattern(standAlonePattern(spellings))
{
    // The title sits in an apostrophe-quoted attribute, so ":'(" must not end it early.
    html = QStringLiteral("<img src='qrc:/emoticons/%1' title='%2' width='%3' height='%4' />")
               .arg(fileName, htmlEscape(shortcut), QString::number(width), QString::number(height));
}
