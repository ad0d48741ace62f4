// One built-in text emoticon: what finds it in message text and the image that replaces it.
#pragma once

#include <QRegularExpression>
#include <QString>

struct BuiltinEmoticon
{
    BuiltinEmoticon(const QString &shortcut, const QString &pattern, const QString &fileName, int width, int height);

    // <img> tag for the image in ":/emoticons/", titled with the (escaped) shortcut.
    QString html;
    QString fileName;
    // As typed, not escaped.
    QString shortcut;
    // Runs on the plain text; a shortcut counts only when no word character touches it.
    QRegularExpression pattern;
};
