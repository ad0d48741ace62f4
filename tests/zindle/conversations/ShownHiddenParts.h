// A block as the chat page holds it once every hidden part of its long texts was shown: each
// part's markup, made by the parser as the page asks for it, in place of the escaped text the
// block carried, and the part no longer hidden.
#pragma once

#include "zindle/common/conversations/ChatMarkup.h"
#include "zindle/common/conversations/MessageParser.h"

#include <QString>
#include <QVector>

inline QString withHiddenPartsShown(const MessageParser &parser, const QString &html)
{
    static const QString hiddenStyle = QStringLiteral("style='display: none;' ");
    static const QString partClass = QStringLiteral("class='hiddenText");
    QVector<QStringView> parts;
    QString shown = ChatMarkup::withoutHiddenTextParts(html, parts);
    int from = 0;
    for (const QStringView part : parts) {
        from = shown.indexOf(partClass, from);
        if (from < 0)
            break;
        const int classEnd = shown.indexOf(QLatin1Char('\''), from + partClass.size());
        const bool verbatim = QStringView(shown).mid(from, classEnd - from).contains(QLatin1String(" verbatim"));
        shown.remove(from - hiddenStyle.size(), hiddenStyle.size());
        from = shown.indexOf(QLatin1Char('>'), from - hiddenStyle.size()) + 1;
        const QString markup = parser.hiddenPartToHtml(part, verbatim);
        shown.insert(from, markup);
        from += markup.size();
    }
    return shown;
}
