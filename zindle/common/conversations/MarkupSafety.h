// Gates for values from the network that end up inside attributes of the chat page.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace MarkupSafety {

// Fully percent-encoded form of a strictly valid URL; empty (and logged) when invalid.
QString urlToEncoded(const QString &url);
// urlToEncoded, but only for http and https addresses and escaped for an attribute value;
// empty for anything else.
QString webUrl(const QString &url);
// webUrl, but only when the host passes isAllowedHost (the service's own hosts).
QString imageUrl(const QString &url, const std::function<bool(const QString &host)> &isAllowedHost);
// The text without characters that steer the direction of text around them (embeddings,
// overrides, isolates and marks): an address with them reads differently from where it leads.
QString withoutBidiControls(QString text);
// An embedding, override or isolate, or the end of one: from there on it steers the direction
// of all that follows until ended. Inline: a long text asks it of every character.
inline bool isBidiOverride(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}
// The characters that end the embeddings, overrides and isolates the text opens and leaves
// open, innermost first.
QString closingBidiOverrides(QStringView text);
// The value itself when every character is safe inside an attribute or a selector (letters,
// digits and "_-.@:/+"); empty otherwise.
QString attributeToken(const QString &value);

} // namespace MarkupSafety
