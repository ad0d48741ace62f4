// Process-wide lookup tables and small helpers shared across the client. Utils::initialize
// runs once early at start-up, Utils::initIcons once the application object exists; after
// that the tables are only read (GUI thread).
#pragma once

#include "zindle/common/BuiltinEmoticon.h"
#include "zindle/common/LogOptions.h"

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVector>

class QDomElement;
class QXmppElement;

// The client's presence code, the key of the presence tables.
enum PresenceCode {
    PresenceOffline = 0,
    PresenceAvailable = 1,
    PresenceAway = 2,
    PresenceBusy = 3,
    PresenceAndroid = 4,
    PresenceIPhone = 5,
    PresenceMobile = 6,
    PresenceAvailableGuest = 7,
    PresenceAwayGuest = 8,
};

class Utils
{
public:
    Utils() = delete;

    // Logging rules, meta types, the log record and the tables that need no GUI.
    static void initialize();
    // Application and presence icons; needs the GUI application.
    static void initIcons();

    static const QVector<BuiltinEmoticon> &builtinEmoticons();
    // Emoji name (upper case, blanks for "_") to its character sequence.
    static const QHash<QString, QString> &emojiNames();
    static const QList<QByteArray> &fileTypeIcons();
    // Lower-case extension to an index into fileTypeIcons.
    static const QHash<QByteArray, int> &fileTypeIconIndex();
    // Resource path of the icon for a file name: extension after the last ".", matched
    // case-sensitively; unknown extensions get the first icon.
    static QString fileTypeIcon(const QString &fileName);
    static const QHash<int, QString> &presenceNames();
    static const QHash<int, QString> &presenceIconPaths();
    static const QHash<int, QPixmap> &presencePixmaps();
    static const QIcon &appIcon();
    static const QIcon &attentionIcon();
    static const QIcon &disconnectedIcon();

    static LogOptions &logOptions();
    // The in-memory log shown in the about dialog.
    static QString &logBuffer();
    // Lower-case hex SHA-1 digests of the authorities loaded from the resources.
    static QSet<QByteArray> &knownCaDigests();
    // Set by --fps: video items created afterwards measure and show their frame rate.
    static bool &showFpsCounters();

    // Opens http, https and mailto links with the desktop's handler; anything else is only logged.
    static void launchUrlString(const QString &url);
    static void encodedUrlString(const QUrl &url);

    // The service's user JIDs are "<group id>_<user id>@domain". Leaves both outputs untouched
    // unless the user part splits into exactly two non-empty pieces.
    static void splitJid(const QString &jid, QByteArray &userId, QByteArray &groupId);
    // Empty when the JID does not split.
    static QByteArray userIdFromJid(const QString &jid);

    // HTML-escaped text of the first child element with that tag; empty when there is none.
    static QString childElementText(const QDomElement &parent, const QString &tagName);
    static QString childElementText(const QXmppElement &parent, const QString &tagName);
};
