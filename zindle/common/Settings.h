// The client's preference store: local settings in the user's settings file (three passwords
// scrambled) and the server-side preferences of the signed-in account, held in memory.
#pragma once

#include <QFont>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>

class QXmppElement;
class ZinHttpApi;

class Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString userName READ userName WRITE setUserName)
    Q_PROPERTY(QString password READ password WRITE setPassword)
    Q_PROPERTY(bool spellCheckEnabled READ spellCheckEnabled WRITE setSpellCheckEnabled NOTIFY spellCheckEnabledChanged)
    Q_PROPERTY(bool showPresenceMessages READ showPresenceMessages WRITE setShowPresenceMessages)
    Q_PROPERTY(bool enableEmoticons READ enableEmoticons WRITE setEnableEmoticons)
    Q_PROPERTY(bool notifyForOpen READ notifyForOpen WRITE setNotifyForOpen)
    Q_PROPERTY(bool notifyMentions READ notifyMentions WRITE setNotifyForMentions)
    Q_PROPERTY(bool notifyForPrivate READ notifyForPrivate WRITE setNotifyForPrivateRoom)
    Q_PROPERTY(bool notifyForPm READ notifyForPm WRITE setNotifyForPm)
    Q_PROPERTY(bool windowsStartup READ windowsStartup WRITE setWindowsStartup)
    Q_PROPERTY(bool oneToOneNotifications READ oneToOneNotifications WRITE setOneToOneNotifications
                   NOTIFY oneToOneNotificationsChanged)
    Q_PROPERTY(bool idleEnabled READ idleEnabled WRITE setIdleEnabled NOTIFY idleEnabledChanged)
    Q_PROPERTY(int idleTime READ idleTime WRITE setIdleTime NOTIFY idleTimeChanged)
    Q_PROPERTY(QString spellCheckLanguage READ spellCheckLanguage WRITE setSpellCheckLanguage
                   NOTIFY spellCheckLanguageChanged)
    Q_PROPERTY(bool keepToasterNotificationsVisible READ keepToasterNotificationsVisible
                   WRITE setKeepToasterNotificationsVisible NOTIFY keepToasterNotificationsVisibleChanged)

public:
    enum NotificationType { SystemNotification = 1, PopupNotification = 2, NoNotification = 3 };
    Q_ENUM(NotificationType)

    // The process-wide object, created on first use.
    static Settings *instance();

    // Only instance() and tests that need a fresh preference map create one.
    Settings();

    // Any local key; an invalid variant when absent.
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    QString userName() const;
    void setUserName(const QString &userName);
    QString password() const;
    void setPassword(const QString &password);
    bool hasPassword() const;

    bool zindleComConnection() const;
    QString zindleServerHost() const;
    QString proxyType() const;
    QString httpHostname() const;
    int httpPort() const;
    QString httpUserName() const;
    QString httpPassword() const;
    void setHttpPassword(const QString &password);
    QString socks5Hostname() const;
    int socks5Port() const;
    QString socks5UserName() const;
    QString socks5Password() const;
    void setSocks5Password(const QString &password);
    QNetworkProxy networkProxy() const;

    bool blinkTaskbar() const;
    int notificationType() const;
    void setNotificationType(int type);
    bool oneToOneNotifications() const;
    bool keepToasterNotificationsVisible() const;
    void setKeepToasterNotificationsVisible(bool visible);
    bool soundEnabled() const;
    void setSoundEnabled(bool enabled);
    bool idleEnabled() const;
    void setIdleEnabled(bool enabled);
    int idleTime() const;
    void setIdleTime(int minutes);
    bool spellCheckEnabled() const;
    void setSpellCheckEnabled(bool enabled);
    QString spellCheckLanguage() const;
    void setSpellCheckLanguage(const QString &language);

    // The application font until a chat font is stored.
    QFont font() const;
    void setFont(const QFont &font);

    // The chosen device's place; storedAudioDeviceChoice reads it with the name kept beside.
    QString mic() const;
    void setMic(const QString &deviceId);
    QString speaker() const;
    void setSpeaker(const QString &deviceId);
    QString webcam() const;
    void setWebcam(const QString &deviceId);
    // Host (and port) of the media service's streamer resolver; the hosted service's by default.
    QString mediaResolverHost() const;

    // Server-side preferences; each is false until the server sends it, except
    // showPresenceMessages, which inverts "hidePresenceMessages".
    bool showPresenceMessages() const;
    bool enableEmoticons() const;
    bool notifyForOpen() const;
    bool notifyMentions() const;
    bool notifyForPrivate() const;
    bool notifyForPm() const;
    // Takes the known preferences from the start-up data's "preferences" element.
    void setPreferencesElement(const QXmppElement &preferences);
    // The client that savePreferences hands the preferences to; the latest session's wins.
    void setHttpApi(ZinHttpApi *httpApi);
    // Sends the whole preference map through the HTTP API client, if one is alive.
    void savePreferences();

    // The autostart entry that starts the client at login.
    bool windowsStartup() const;
    static QString startupFolderPath();
    static QString startupShortcutPath();

public slots:
    void setShowPresenceMessages(bool showPresence);
    void setEnableEmoticons(bool enableEmoticons);
    void setNotifyForOpen(bool openNotify);
    void setNotifyForMentions(bool mentionNotify);
    void setNotifyForPrivateRoom(bool privateRoomNotify);
    void setNotifyForPm(bool pmNotify);
    void setWindowsStartup(bool startup);
    void setOneToOneNotifications(bool oneToOneNotifications);
    void setBlinkTaskbar(bool blink);

signals:
    void spellCheckEnabledChanged(bool enabled);
    void oneToOneNotificationsChanged(bool oneToOneNotifications);
    void idleEnabledChanged(bool enabled);
    void idleTimeChanged(int value);
    void spellCheckLanguageChanged(const QString &language);
    void keepToasterNotificationsVisibleChanged(bool visible);

private:
    QVariant value(const QString &key, const QVariant &defaultValue) const;
    QString readEncrypted(const QString &key) const;
    void writeEncrypted(const QString &key, const QString &text);
    bool preference(const QString &name) const;

    QVariantMap m_serverPreferences;
    QPointer<ZinHttpApi> m_httpApi;
};
