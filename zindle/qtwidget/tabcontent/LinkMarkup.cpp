/*
 * Checks whether an address may become a link and builds the anchor with its parts escaped;
 * callers test the address first, as anchorHtml itself takes anything.
 */
#include "zindle/qtwidget/tabcontent/LinkMarkup.h"

#include "zindle/common/HtmlEscape.h"

#include <QRegularExpression>
#include <QUrl>

bool isWebAddress(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    return parsed.isValid() && !parsed.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool isPlainEmailAddress(const QString &address)
{
    static const QRegularExpression plain(
        QStringLiteral("^[^\\s@<>\"'?&#/:;,\\\\]+@[^\\s@<>\"'?&#/:;,\\\\]+\\.[^\\s@<>\"'?&#/:;,\\\\]+$"));
    return plain.match(address).hasMatch();
}

QString anchorHtml(const QString &href, const QString &text, const QString &style)
{
    const QString styleAttribute =
        style.isEmpty() ? QString() : QStringLiteral(" style='%1'").arg(htmlEscape(style));
    // One arg call with all three values fills the places in a single pass, so a %2 inside an
    // address is left alone.
    return QStringLiteral("<a%1 href='%2'>%3</a>").arg(styleAttribute, htmlEscape(href), htmlEscape(text));
}
