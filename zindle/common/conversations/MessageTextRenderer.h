// Renders the plain text of a message as chat-page markup (pieces in ChatMarkup) in one pass
// from left to right: links, mentions, colour previews, emoticons, emoji and line breaks are
// found on the raw text and every piece is escaped exactly once, so no piece is ever looked
// for inside another one's markup. The work is linear in the text.
#pragma once

#include "zindle/common/conversations/TextTrie.h"

#include <QString>
#include <QStringView>

#include <limits>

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
        // Pieces of markup (each link, mention, colour preview, emoticon, emoji and line break)
        // after which the rest is plain text, with line feeds as they are.
        int maxPieces = std::numeric_limits<int>::max();
    };

    explicit MessageTextRenderer(const MessageRenderContext &context);

    QString render(const QString &plain, const Features &features) const;
    // The same markup, appended to html.
    void renderInto(QString &html, QStringView plain, const Features &features) const;

private:
    class Pass;

    const MessageRenderContext &m_context;
    // Every spelling of the built-in emoticons, valued by their index in the table.
    TextTrie m_builtinEmoticons;
};
