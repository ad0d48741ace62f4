// Renders the plain text of a message as chat-page markup (pieces in ChatMarkup) in one pass
// from left to right: links, mentions, colour previews, emoticons, emoji and line breaks are
// found on the raw text and every piece is escaped exactly once, so no piece is ever looked
// for inside another one's markup. The work is linear in the text.
#pragma once

#include <QRegularExpression>
#include <QString>

#include <bitset>

class MessageRenderContext;

class MessageTextRenderer
{
public:
    struct Features {
        bool mentions = false;
        bool colours = false;
        bool links = false;
        // Built-in emoticons (as the user prefers), the service's emoticons and emoji.
        bool emoticons = false;
        // Line feeds and line or paragraph separators as "<br />"; otherwise as line feeds.
        bool lineBreaks = false;
    };

    explicit MessageTextRenderer(const MessageRenderContext &context);

    QString render(const QString &plain, const Features &features) const;
    // The same markup, appended to html.
    void renderInto(QString &html, const QString &plain, const Features &features) const;

private:
    class Pass;

    const MessageRenderContext &m_context;
    // Every built-in shortcut, one capturing group each in table order.
    QRegularExpression m_builtinEmoticons;
    std::bitset<0x10000> m_builtinEmoticonStarts;  // by UTF-16 code unit
    int m_longestBuiltinEmoticon = 0;
};
