#include "zindle/common/Settings.h"

#include "zindle/common/AutostartEntry.h"
#include "zindle/common/HostedService.h"
#include "zindle/common/ScramblerKey.h"
#include "zindle/SimpleCrypt/SimpleCrypt.h"
#include "zindle/common/ZinHttpApi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QXmppElement.h>
#include <QtDebug>

namespace {

const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

// The settings file holds the scrambled passwords: created, and kept, readable by the user only.
// Rewrites keep the mode of the existing file, so the file is made before the first write.
void keepStorePrivate(const QSettings &store)
{
    const QString path = store.fileName();
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
    }
    QFile::setPermissions(path, ownerOnly);
}

const QString hidePresenceMessagesName = QStringLiteral("hidePresenceMessages");
const QString enableEmoticonsName = QStringLiteral("enableEmoticons");
const QString notifyForRoomName = QStringLiteral("notifyForRoom");
const QString notifyForTagName = QStringLiteral("notifyForTag");
const QString notifyForPrivateRoomName = QStringLiteral("notifyForPrivateRoom");
const QString notifyForPrivateName = QStringLiteral("notifyForPrivate");

} // namespace

Settings *Settings::instance()
{
    static Settings *settings = new Settings;
    return settings;
}

Settings::Settings() = default;

QVariant Settings::value(const QString &key) const
{
    return QSettings().value(key);
}

QVariant Settings::value(const QString &key, const QVariant &defaultValue) const
{
    return QSettings().value(key, defaultValue);
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    QSettings store;
    keepStorePrivate(store);
    store.setValue(key, value);
}

QString Settings::readEncrypted(const QString &key) const
{
    SimpleCrypt crypt(scramblerKey());
    return crypt.decryptFromText(value(key, QString()).toString());
}

void Settings::writeEncrypted(const QString &key, const QString &text)
{
    if (text.isEmpty()) {
        QSettings store;
        keepStorePrivate(store);
        store.remove(key);
        return;
    }
    SimpleCrypt crypt(scramblerKey());
    setValue(key, crypt.encryptToText(text));
}

QString Settings::userName() const { return value(QStringLiteral("username"), QString()).toString(); }
void Settings::setUserName(const QString &userName) { setValue(QStringLiteral("username"), userName); }
QString Settings::password() const { return readEncrypted(QStringLiteral("password")); }
void Settings::setPassword(const QString &password) { writeEncrypted(QStringLiteral("password"), password); }

bool Settings::hasPassword() const
{
    return !value(QStringLiteral("password"), QString()).toString().isEmpty();
}

bool Settings::zindleComConnection() const { return value(QStringLiteral("zindleComConnection"), true).toBool(); }
QString Settings::zindleServerHost() const { return value(QStringLiteral("zindleServerHost"), QString()).toString(); }
QString Settings::proxyType() const { return value(QStringLiteral("proxyType"), QStringLiteral("None")).toString(); }
QString Settings::httpHostname() const { return value(QStringLiteral("httpHostname"), QString()).toString(); }
int Settings::httpPort() const { return value(QStringLiteral("httpPort"), 8080).toInt(); }
QString Settings::httpUserName() const { return value(QStringLiteral("httpUserName"), QString()).toString(); }
QString Settings::httpPassword() const { return readEncrypted(QStringLiteral("httpPassword")); }
void Settings::setHttpPassword(const QString &password) { writeEncrypted(QStringLiteral("httpPassword"), password); }
QString Settings::socks5Hostname() const { return value(QStringLiteral("socks5Hostname"), QString()).toString(); }
int Settings::socks5Port() const { return value(QStringLiteral("socks5Port"), 1080).toInt(); }
QString Settings::socks5UserName() const { return value(QStringLiteral("socks5UserName"), QString()).toString(); }
QString Settings::socks5Password() const { return readEncrypted(QStringLiteral("socks5Password")); }
void Settings::setSocks5Password(const QString &password) { writeEncrypted(QStringLiteral("socks5Password"), password); }

QNetworkProxy Settings::networkProxy() const
{
    QNetworkProxy proxy;
    const QString type = proxyType();
    if (type == QLatin1String("Http")) {
        proxy.setType(QNetworkProxy::HttpProxy);
        proxy.setUser(httpUserName());
        proxy.setPassword(httpPassword());
        proxy.setHostName(httpHostname());
        proxy.setPort(quint16(httpPort()));
    } else if (type == QLatin1String("Socks5")) {
        proxy.setType(QNetworkProxy::Socks5Proxy);
        proxy.setUser(socks5UserName());
        proxy.setPassword(socks5Password());
        proxy.setHostName(socks5Hostname());
        proxy.setPort(quint16(socks5Port()));
    }
    return proxy;
}

bool Settings::blinkTaskbar() const { return value(QStringLiteral("blinkTaskbar"), true).toBool(); }
void Settings::setBlinkTaskbar(bool blink) { setValue(QStringLiteral("blinkTaskbar"), blink); }
int Settings::notificationType() const { return value(QStringLiteral("notificationType"), PopupNotification).toInt(); }
void Settings::setNotificationType(int type) { setValue(QStringLiteral("notificationType"), type); }

bool Settings::oneToOneNotifications() const
{
    return value(QStringLiteral("oneToOneNotifications"), true).toBool();
}

void Settings::setOneToOneNotifications(bool oneToOneNotifications)
{
    setValue(QStringLiteral("oneToOneNotifications"), oneToOneNotifications);
    emit oneToOneNotificationsChanged(oneToOneNotifications);
}

bool Settings::keepToasterNotificationsVisible() const
{
    return value(QStringLiteral("keepToasterNotificationsVisible"), false).toBool();
}

void Settings::setKeepToasterNotificationsVisible(bool visible)
{
    setValue(QStringLiteral("keepToasterNotificationsVisible"), visible);
    emit keepToasterNotificationsVisibleChanged(visible);
}

bool Settings::soundEnabled() const { return value(QStringLiteral("soundEnabled"), true).toBool(); }
void Settings::setSoundEnabled(bool enabled) { setValue(QStringLiteral("soundEnabled"), enabled); }
bool Settings::idleEnabled() const { return value(QStringLiteral("idleEnabled"), true).toBool(); }

void Settings::setIdleEnabled(bool enabled)
{
    setValue(QStringLiteral("idleEnabled"), enabled);
    emit idleEnabledChanged(enabled);
}

int Settings::idleTime() const { return value(QStringLiteral("idleTime"), 5).toInt(); }

void Settings::setIdleTime(int minutes)
{
    setValue(QStringLiteral("idleTime"), minutes);
    emit idleTimeChanged(minutes);
}

bool Settings::spellCheckEnabled() const { return value(QStringLiteral("spellCheckEnabled"), true).toBool(); }

void Settings::setSpellCheckEnabled(bool enabled)
{
    setValue(QStringLiteral("spellCheckEnabled"), enabled);
    emit spellCheckEnabledChanged(enabled);
}

QString Settings::spellCheckLanguage() const
{
    return value(QStringLiteral("spellCheckLanguage"), QString()).toString();
}

void Settings::setSpellCheckLanguage(const QString &language)
{
    setValue(QStringLiteral("spellCheckLanguage"), language);
    emit spellCheckLanguageChanged(language);
}

QFont Settings::font() const
{
    const QFont applicationFont = QGuiApplication::font();
    if (!QSettings().contains(QStringLiteral("fontFamily")))
        return applicationFont;
    QFont font;
    font.setFamily(value(QStringLiteral("fontFamily"), applicationFont.family()).toString());
    font.setPointSizeF(value(QStringLiteral("fontPt"), applicationFont.pointSizeF()).toDouble());
    return font;
}

void Settings::setFont(const QFont &font)
{
    setValue(QStringLiteral("fontFamily"), font.family());
    setValue(QStringLiteral("fontPt"), font.pointSizeF());
}

QString Settings::mic() const { return value(QStringLiteral("mic"), QString()).toString(); }
void Settings::setMic(const QString &deviceId) { setValue(QStringLiteral("mic"), deviceId); }
QString Settings::speaker() const { return value(QStringLiteral("speaker"), QString()).toString(); }
void Settings::setSpeaker(const QString &deviceId) { setValue(QStringLiteral("speaker"), deviceId); }
QString Settings::webcam() const { return value(QStringLiteral("webcam"), QString()).toString(); }
void Settings::setWebcam(const QString &deviceId) { setValue(QStringLiteral("webcam"), deviceId); }

QString Settings::mediaResolverHost() const
{
    return value(QStringLiteral("mediaResolverHost"), HostedService::mediaResolverHost()).toString();
}

bool Settings::preference(const QString &name) const
{
    return m_serverPreferences.value(name).toBool();
}

bool Settings::showPresenceMessages() const
{
    const QVariant hide = m_serverPreferences.value(hidePresenceMessagesName);
    const bool show = !hide.toBool();
    qDebug() << "hidePresenceMessages is" << hide << "so showing presence messages:" << show;
    return show;
}

bool Settings::enableEmoticons() const { return preference(enableEmoticonsName); }
bool Settings::notifyForOpen() const { return preference(notifyForRoomName); }
bool Settings::notifyMentions() const { return preference(notifyForTagName); }
bool Settings::notifyForPrivate() const { return preference(notifyForPrivateRoomName); }
bool Settings::notifyForPm() const { return preference(notifyForPrivateName); }

void Settings::setShowPresenceMessages(bool showPresence)
{
    m_serverPreferences.insert(hidePresenceMessagesName, !showPresence);
}

void Settings::setEnableEmoticons(bool enableEmoticons) { m_serverPreferences.insert(enableEmoticonsName, enableEmoticons); }
void Settings::setNotifyForOpen(bool openNotify) { m_serverPreferences.insert(notifyForRoomName, openNotify); }
void Settings::setNotifyForMentions(bool mentionNotify) { m_serverPreferences.insert(notifyForTagName, mentionNotify); }

void Settings::setNotifyForPrivateRoom(bool privateRoomNotify)
{
    m_serverPreferences.insert(notifyForPrivateRoomName, privateRoomNotify);
}

void Settings::setNotifyForPm(bool pmNotify) { m_serverPreferences.insert(notifyForPrivateName, pmNotify); }

void Settings::setPreferencesElement(const QXmppElement &preferences)
{
    static const QStringList knownNames{hidePresenceMessagesName, enableEmoticonsName, notifyForRoomName,
                                        notifyForTagName, notifyForPrivateRoomName, notifyForPrivateName};
    for (QXmppElement child = preferences.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        if (!knownNames.contains(name))
            continue;
        m_serverPreferences.insert(name, child.value());
        qDebug() << "set" << name << "to" << child.value();
    }
}

void Settings::setHttpApi(ZinHttpApi *httpApi)
{
    m_httpApi = httpApi;
}

void Settings::savePreferences()
{
    if (m_httpApi)
        m_httpApi->savePreferences(m_serverPreferences);
}

QString Settings::startupFolderPath()
{
    const QString configFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (configFolder.isEmpty())
        return QString();
    return configFolder + QStringLiteral("/autostart");
}

QString Settings::startupShortcutPath()
{
    const QString folder = startupFolderPath();
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/zindle.desktop");
}

bool Settings::windowsStartup() const
{
    const QString path = startupShortcutPath();
    if (path.isEmpty()) {
        qDebug() << "file path not found";
        return false;
    }
    const bool exists = QFileInfo::exists(path);
    qDebug() << path << "Exists" << exists;
    return exists;
}

void Settings::setWindowsStartup(bool startup)
{
    const QString folder = startupFolderPath();
    if (folder.isEmpty()) {
        qWarning() << "applications location is empty";
        return;
    }
    // The autostart folder is often missing on a fresh account; the entry needs it.
    if (!QDir().mkpath(folder)) {
        qWarning() << folder << "does not exist";
        return;
    }

    const QString path = startupShortcutPath();
    if (startup) {
        QFile entry(path);
        const QByteArray text = AutostartEntry::desktopEntry(QCoreApplication::applicationFilePath());
        if (!entry.open(QIODevice::WriteOnly | QIODevice::NewOnly) || entry.write(text) != text.size()) {
            qWarning() << "Creating shortcut failed!" << path;
            if (entry.isOpen())
                entry.remove();
        }
    } else if (!QFile::remove(path)) {
        qWarning() << "Removing shortcut failed!" << path;
    }
}
