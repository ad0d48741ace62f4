#include "zindle/qtwidget/tabcontent/SearchPageUrl.h"

#include <QUrlQuery>

namespace {

// QUrlQuery leaves "+" alone, which a web server reads as a blank: encode it in the value.
QString queryValue(const QString &text)
{
    QString value = text;
    value.replace(QLatin1Char('%'), QLatin1String("%25"));
    value.replace(QLatin1Char('+'), QLatin1String("%2B"));
    return value;
}

} // namespace

QUrl searchPageUrl(const QString &wwwHost, const QString &text, const QString &tabId)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(wwwHost);
    url.setPath(QStringLiteral("/search"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), queryValue(text));
    query.addQueryItem(QStringLiteral("t"), queryValue(tabId));
    query.addQueryItem(QStringLiteral("minimal"), QStringLiteral("1"));
    url.setQuery(query);
    return url;
}
