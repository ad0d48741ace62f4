/*
 * Reads an update feed as a stream and compares release versions. parse() descends from rss
 * through channel to item, lets readItem() collect the fields and keeps what isUsable() accepts.
 * An unusable item costs only itself, while malformed XML discards the whole result.
 */
#include "zindle/qtwidget/AppcastFeed.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtDebug>

namespace {

const QString feedNamespace = QStringLiteral("urn:zindle:appcast");

AppcastRelease readItem(QXmlStreamReader &reader)
{
    AppcastRelease release;
    // Starts on the item's start element and stops at its end, so the caller continues with the
    // next sibling. Each branch has to consume its child completely. Markup inside a text field
    // makes readElementText() raise an error, which fails the whole feed.
    while (reader.readNextStartElement()) {
        if (reader.namespaceUri().isEmpty() && reader.name() == QLatin1String("title"))
            release.title = reader.readElementText();
        else if (reader.namespaceUri().isEmpty() && reader.name() == QLatin1String("link"))
            release.releasePage = QUrl(reader.readElementText().trimmed(), QUrl::StrictMode);
        else if (reader.namespaceUri() == feedNamespace && reader.name() == QLatin1String("version"))
            release.version = reader.readElementText().trimmed();
        else
            reader.skipCurrentElement();
    }
    return release;
}

bool isUsable(const AppcastRelease &release)
{
    if (!AppcastFeed::isValidVersion(release.version)) {
        qWarning() << "appcast item without a usable version:" << release.version;
        return false;
    }
    if (!release.releasePage.isValid() || release.releasePage.scheme() != QLatin1String("https")
        || release.releasePage.host().isEmpty()) {
        qWarning() << "appcast item" << release.version << "without an https release page";
        return false;
    }
    return true;
}

} // namespace

bool AppcastFeed::parse(const QByteArray &document, QList<AppcastRelease> &releases, QString &error)
{
    releases.clear();
    QXmlStreamReader reader(document);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("rss")) {
        error = reader.hasError() ? reader.errorString() : QStringLiteral("not an RSS document");
        return false;
    }
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("channel")) {
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("item")) {
                reader.skipCurrentElement();
                continue;
            }
            const AppcastRelease release = readItem(reader);
            if (isUsable(release))
                releases.append(release);
        }
    }
    // The loops above end in the same way at a parse error and at the end of the document; only
    // this test tells them apart.
    if (reader.hasError()) {
        error = reader.errorString();
        releases.clear();
        return false;
    }
    return true;
}

bool AppcastFeed::isValidVersion(const QString &version)
{
    // Nine digits per field keep toInt() in compareVersions() within range: 999999999 still fits
    // an int.
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,9}(\\.\\d{1,9})*$"));
    return pattern.match(version).hasMatch();
}

int AppcastFeed::compareVersions(const QString &left, const QString &right)
{
    const QStringList a = left.split(QLatin1Char('.'));
    const QStringList b = right.split(QLatin1Char('.'));
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        // Fields compare as numbers, not text: 2.10 is newer than 2.9, and 2.1 equals 2.1.0.
        const int x = i < a.size() ? a.at(i).toInt() : 0;
        const int y = i < b.size() ? b.at(i).toInt() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
