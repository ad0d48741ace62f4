// The update feed: an RSS 2.0 document whose items name a release's version and its release
// page (docs/appcast.md). Reading it never trusts more than the text: the release page is
// only taken when it is an https link.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

struct AppcastRelease {
    QString version;
    QString title;
    QUrl releasePage;
};

class AppcastFeed
{
public:
    AppcastFeed() = delete;

    // The feed's usable releases; false with a reason when the document is not a feed.
    // Items without a numeric version or without an https release page are left out.
    static bool parse(const QByteArray &document, QList<AppcastRelease> &releases, QString &error);
    // Dotted numbers compared field by field ("1361" < "1400", "2.1" > "2.0.9"); missing
    // fields count as 0. Both must be valid versions.
    static int compareVersions(const QString &left, const QString &right);
    static bool isValidVersion(const QString &version);
};
