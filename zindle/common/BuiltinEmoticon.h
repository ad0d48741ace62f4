// One built-in text emoticon: what finds it in message text and the image that replaces it.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct BuiltinEmoticon
{
    // spellings: every text that shows the emoticon, the shortcut first.
    BuiltinEmoticon(const QStringList &spellings, const QString &fileName, int width, int height);

    // <img> tag for the image in ":/emoticons/", titled with the (escaped) shortcut.
    QString html;
    QString fileName;
    // As typed, not escaped.
    QString shortcut;
    QStringList spellings;
    // Runs on the plain text; a spelling counts only when no word character touches it.
    QRegularExpression pattern;
};
