/*
 * Checks and rewrites text from outside before it goes into the page. The URL functions build on
 * each other: imageUrl takes webUrl's result, which is urlToEncoded's escaped, and a failed check
 * at one step comes out as an empty string at the end. The two direction functions share
 * isBidiOverride: one drops such characters, the other works out which ends a text still needs.
 */
#include "zindle/common/conversations/MarkupSafety.h"

#include "zindle/common/HtmlEscape.h"

#include <QDebug>
#include <QUrl>

#include <algorithm>

namespace MarkupSafety {

QString urlToEncoded(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        qDebug() << "invalid url: " << url;
        return QString();
    }
    return QString::fromLatin1(parsed.toEncoded(QUrl::FullyEncoded));
}

QString webUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // An address without a scheme stops here too, as its scheme is empty.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QString();
    // Percent-encoding leaves "&" as it is, so the result still needs escaping for an attribute.
    return htmlEscape(urlToEncoded(url));
}

QString imageUrl(const QString &url, const std::function<bool(const QString &host)> &isAllowedHost)
{
    const QString encoded = webUrl(url);
    // The host comes from the address as given, since the encoded one is already HTML-escaped.
    if (encoded.isEmpty() || !isAllowedHost(QUrl(url, QUrl::StrictMode).host()))
        return QString();
    return encoded;
}

namespace {
constexpr ushort popDirectionalFormatting = 0x202C;
constexpr ushort popDirectionalIsolate = 0x2069;

bool isIsolateStart(ushort u)
{
    return u >= 0x2066 && u < popDirectionalIsolate;
}
} // namespace

QString withoutBidiControls(QString text)
{
    const auto isControl = [](QChar c) {
        const ushort u = c.unicode();
        // The first three are marks, which isBidiOverride does not cover.
        return u == 0x061C || u == 0x200E || u == 0x200F || isBidiOverride(c);
    };
    text.truncate(int(std::remove_if(text.begin(), text.end(), isControl) - text.begin()));
    return text;
}

QString closingBidiOverrides(QStringView text)
{
    // What is open, innermost last; an end closes only what it may close, as the page's layout
    // does: an embedding's end stops at an isolate, an isolate's end closes all inside it.
    QString open;
    for (const QChar c : text) {
        if (!isBidiOverride(c))
            continue;
        const ushort u = c.unicode();
        if (u == popDirectionalFormatting) {
            if (!open.isEmpty() && !isIsolateStart(open.back().unicode()))
                open.chop(1);
        } else if (u == popDirectionalIsolate) {
            // base() points one past the isolate found, so this is its index plus one, or 0 when
            // none is open. With U+202A, U+2067, U+202B open it is 2, and truncating to 1 leaves
            // U+202A.
            const int isolate = int(std::find_if(open.crbegin(), open.crend(),
                                                 [](QChar o) { return isIsolateStart(o.unicode()); }).base() - open.cbegin());
            if (isolate > 0)
                open.truncate(isolate - 1);
        } else {
            open += c;
        }
    }
    QString closing;
    // Walks backwards because the innermost, opened last, has to be closed first.
    for (auto it = open.crbegin(); it != open.crend(); ++it)
        closing += QChar(isIsolateStart(it->unicode()) ? popDirectionalIsolate : popDirectionalFormatting);
    return closing;
}

QString attributeToken(const QString &value)
{
    for (const QChar c : value) {
        const ushort u = c.unicode();
        const bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-' || u == '.' || u == '@' || u == ':' || u == '/' || u == '+';
        // One such character refuses the whole value: "a b" gives an empty string, not "ab".
        if (!safe)
            return QString();
    }
    return value;
}

} // namespace MarkupSafety
