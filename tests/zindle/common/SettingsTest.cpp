/*
 * Tests the persistent settings, the preferences shared with the server and the autostart entry. A
 * fixture gives each test its own folder, used for the settings file and as the XDG config folder.
 * Local settings are written through setters or raw keys and read back through getters, a second
 * Settings object or the file itself. Server preferences take another path: they arrive as an XML
 * element, are kept in a map and leave through savePreferences() to an HTTP API client, here
 * replaced by one that records. The scrambling key for passwords comes from the environment, so
 * tests that set it depend on the cleanup in TearDown().
 */
#include "zindle/common/AutostartEntry.h"
#include "tests/zindle/support/MessageLog.h"
#include "zindle/common/Settings.h"
#include "zindle/common/ZinHttpApi.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QXmppElement.h>

#include <functional>
#include <gtest/gtest.h>

namespace {

// A settings file and XDG config folder of the test's own.
class SettingsTest : public ::testing::Test
{
protected:
    // m_settings is already constructed when this runs, so the tests rely on Settings finding its
    // store when it is used and not in its constructor.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Two lookups are redirected to one folder: this variable steers the autostart entry, the
        // QSettings path steers the store.
        qputenv("XDG_CONFIG_HOME", configDir().toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir());
        QCoreApplication::setOrganizationName(QStringLiteral("Brevant"));
        QCoreApplication::setApplicationName(QStringLiteral("Zindle"));
    }

    // A key left in the environment would make the next test scramble and read its passwords
    // differently.
    void TearDown() override { qunsetenv("ZINDLE_SCRAMBLER_KEY"); }

    QString configDir() const { return m_dir.path() + QStringLiteral("/config"); }
    // On Unix the native format puts the store in a folder named after the organization, in a
    // .conf file named after the application.
    QString storePath() const { return configDir() + QStringLiteral("/Brevant/Zindle.conf"); }

    QTemporaryDir m_dir;
    Settings m_settings;
};

TEST_F(SettingsTest, FreshStoreGivesTheDefaults)
{
    // Both columns are QVariants, so one loop covers strings, numbers and flags. An absent key has
    // to give an invalid QVariant and not an empty string.
    const struct {
        const char *name;
        QVariant actual;
        QVariant expected;
    } cases[] = {
        {"userName", m_settings.userName(), QString()},
        {"password", m_settings.password(), QString()},
        {"hasPassword", m_settings.hasPassword(), false},
        {"zindleComConnection", m_settings.zindleComConnection(), true},
        {"zindleServerHost", m_settings.zindleServerHost(), QString()},
        {"proxyType", m_settings.proxyType(), QStringLiteral("None")},
        {"httpPort", m_settings.httpPort(), 8080},
        {"httpPassword", m_settings.httpPassword(), QString()},
        {"socks5Port", m_settings.socks5Port(), 1080},
        {"socks5Password", m_settings.socks5Password(), QString()},
        {"blinkTaskbar", m_settings.blinkTaskbar(), true},
        {"notificationType", m_settings.notificationType(), int(Settings::PopupNotification)},
        {"oneToOneNotifications", m_settings.oneToOneNotifications(), true},
        {"keepToasterNotificationsVisible", m_settings.keepToasterNotificationsVisible(), false},
        {"soundEnabled", m_settings.soundEnabled(), true},
        {"idleEnabled", m_settings.idleEnabled(), true},
        {"idleTime", m_settings.idleTime(), 5},
        {"spellCheckEnabled", m_settings.spellCheckEnabled(), true},
        {"spellCheckLanguage", m_settings.spellCheckLanguage(), QString()},
        {"mic", m_settings.mic(), QString()},
        {"webcam", m_settings.webcam(), QString()},
        {"windowsStartup", m_settings.windowsStartup(), false},
        {"absent key", m_settings.value(QStringLiteral("mainWindowGeometry")), QVariant()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_EQ(m_settings.font(), QGuiApplication::font());
    // DefaultProxy leaves the choice to the proxy set for the whole application; it does not mean
    // a direct connection, which would be NoProxy.
    EXPECT_EQ(m_settings.networkProxy().type(), QNetworkProxy::DefaultProxy);
}

TEST_F(SettingsTest, StoreIsPrivateAndHoldsNoPasswordInTheClear)
{
    // The three passwords share the word "secret", so a single search of the file covers them all;
    // the user name does not contain it.
    m_settings.setUserName(QStringLiteral("ann@example.com"));
    m_settings.setPassword(QStringLiteral("hunter2-secret"));
    m_settings.setHttpPassword(QStringLiteral("proxy-secret"));
    m_settings.setSocks5Password(QStringLiteral("socks-secret"));
    m_settings.setIdleTime(7);

    // A second object has to see the values, which shows that they live in the store and not in
    // the first object.
    Settings reader;
    EXPECT_EQ(reader.userName(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(reader.password(), QStringLiteral("hunter2-secret"));
    EXPECT_TRUE(reader.hasPassword());
    EXPECT_EQ(reader.httpPassword(), QStringLiteral("proxy-secret"));
    EXPECT_EQ(reader.socks5Password(), QStringLiteral("socks-secret"));
    EXPECT_EQ(reader.idleTime(), 7);

    // The file is read directly while m_settings still exists, so the setters must already have
    // brought their values to disk.
    QFile store(storePath());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray contents = store.readAll();
    EXPECT_FALSE(contents.contains("secret"));
    // Shows that the file really holds the saved data; without this an empty file would pass the
    // search above.
    EXPECT_TRUE(contents.contains("ann@example.com"));
    // Mode 0600 appears as four flags because Qt reports the rights of the owner and those of the
    // current user separately, and here they are the same person.
    EXPECT_EQ(QFileInfo(storePath()).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(SettingsTest, ExistingStoreIsMadePrivateOnWrite)
{
    // Written with plain QSettings to go round the Settings class, so nothing has restricted the
    // file yet.
    QSettings().setValue(QStringLiteral("mainWindowGeometry"), QByteArray("x"));
    // Forces the file onto disk, as the permissions on the next line need a file to act on.
    QSettings().sync();
    QFile::setPermissions(storePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    m_settings.setPassword(QStringLiteral("pw"));
    EXPECT_FALSE(QFileInfo(storePath()).permissions() & QFile::ReadOther);
}

TEST_F(SettingsTest, EmptyPasswordRemovesTheKey)
{
    // Ties each stored key to its setter and getter, so that the test can look at the raw key and
    // at the public result side by side.
    const struct {
        const char *key;
        std::function<void(const QString &)> set;
        std::function<QString()> get;
    } passwords[] = {
        {"password", [this](const QString &p) { m_settings.setPassword(p); }, [this] { return m_settings.password(); }},
        {"httpPassword", [this](const QString &p) { m_settings.setHttpPassword(p); },
         [this] { return m_settings.httpPassword(); }},
        {"socks5Password", [this](const QString &p) { m_settings.setSocks5Password(p); },
         [this] { return m_settings.socks5Password(); }},
    };
    for (const auto &p : passwords) {
        p.set(QStringLiteral("pw"));
        EXPECT_TRUE(m_settings.value(QLatin1String(p.key)).isValid()) << p.key;
        p.set(QString());
        // An invalid value means that the key is gone. An empty string stored under it would still
        // be valid.
        EXPECT_FALSE(m_settings.value(QLatin1String(p.key)).isValid()) << p.key;
        EXPECT_TRUE(p.get().isEmpty()) << p.key;
    }
    // hasPassword() follows the presence of the key, so removing the key is what turns it off.
    EXPECT_FALSE(m_settings.hasPassword());
}

TEST_F(SettingsTest, ReadsAStoreScrambledWithTheDefaultKey)
{
    // Written by another implementation of the scrambler with the default key.
    m_settings.setValue(QStringLiteral("password"), QStringLiteral("AwPTNUfOx13vAzokSaFykWqp78g="));
    // The letters outside ASCII must survive as well, so the character encoding is part of the
    // stored format.
    EXPECT_EQ(m_settings.password(), QStringLiteral("pässwörd 2026"));

    qputenv("ZINDLE_SCRAMBLER_KEY", "12345");
    // With the wrong key the getter returns an empty string and no garbage, while hasPassword()
    // stays true because the stored value is still there. Callers cannot take an empty password to
    // mean that none is stored.
    EXPECT_TRUE(m_settings.password().isEmpty());
    EXPECT_TRUE(m_settings.hasPassword());

    // Hexadecimal with a 0x prefix is accepted besides the decimal form used above. The same
    // object follows each change, so the key is read again on every call.
    qputenv("ZINDLE_SCRAMBLER_KEY", "0x7d31b9e40c5a86f2");
    EXPECT_EQ(m_settings.password(), QStringLiteral("pässwörd 2026"));

    MessageLog log;
    qputenv("ZINDLE_SCRAMBLER_KEY", "not a key");
    // A key that cannot be parsed is reported in the log and the default is used, so the stored
    // password stays readable.
    EXPECT_EQ(m_settings.password(), QStringLiteral("pässwörd 2026"));
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("ZINDLE_SCRAMBLER_KEY")));
}

TEST_F(SettingsTest, KeyFromTheEnvironmentScramblesNewPasswords)
{
    qputenv("ZINDLE_SCRAMBLER_KEY", "99");
    m_settings.setPassword(QStringLiteral("pw"));
    EXPECT_EQ(m_settings.password(), QStringLiteral("pw"));
    qunsetenv("ZINDLE_SCRAMBLER_KEY");
    // With the variable gone the default key applies again and cannot undo what the other key
    // scrambled.
    EXPECT_TRUE(m_settings.password().isEmpty());
}

TEST_F(SettingsTest, SettersWithChangeSignalsEmitEveryTime)
{
    // The spies are attached before the first setter call, as they count only what is emitted
    // afterwards.
    QSignalSpy idleTime(&m_settings, &Settings::idleTimeChanged);
    QSignalSpy idleEnabled(&m_settings, &Settings::idleEnabledChanged);
    QSignalSpy spellCheck(&m_settings, &Settings::spellCheckEnabledChanged);
    QSignalSpy language(&m_settings, &Settings::spellCheckLanguageChanged);
    QSignalSpy oneToOne(&m_settings, &Settings::oneToOneNotificationsChanged);
    QSignalSpy keepToasts(&m_settings, &Settings::keepToasterNotificationsVisibleChanged);

    // The second round sets the same values again, so a setter that skipped unchanged values would
    // stop at a count of 1.
    for (int i = 0; i < 2; ++i) {
        m_settings.setIdleTime(5);
        m_settings.setIdleEnabled(true);
        m_settings.setSpellCheckEnabled(false);
        m_settings.setSpellCheckLanguage(QStringLiteral("en_US"));
        m_settings.setOneToOneNotifications(true);
        m_settings.setKeepToasterNotificationsVisible(true);
    }
    // Two rounds, one emission each.
    for (QSignalSpy *spy : {&idleTime, &idleEnabled, &spellCheck, &language, &oneToOne, &keepToasts})
        EXPECT_EQ(spy->count(), 2);
    EXPECT_EQ(idleTime.last().at(0).toInt(), 5);
    EXPECT_EQ(language.last().at(0).toString(), QStringLiteral("en_US"));
    EXPECT_FALSE(m_settings.spellCheckEnabled());
    EXPECT_TRUE(m_settings.keepToasterNotificationsVisible());

    // None of these calls may raise the watched signals. That includes the raw setValue() on
    // idleTime, which changes the stored number without passing through setIdleTime(), so
    // listeners are not told.
    m_settings.setUserName(QStringLiteral("u"));
    m_settings.setBlinkTaskbar(false);
    m_settings.setNotificationType(Settings::NoNotification);
    m_settings.setSoundEnabled(false);
    m_settings.setWebcam(QStringLiteral("cam"));
    m_settings.setValue(QStringLiteral("idleTime"), 9);
    for (QSignalSpy *spy : {&idleTime, &idleEnabled, &spellCheck, &language, &oneToOne, &keepToasts})
        EXPECT_EQ(spy->count(), 2);
    // The enumerator is stored and returned as a plain integer, so changing its number would
    // change the meaning of existing stores.
    EXPECT_EQ(m_settings.notificationType(), 3);
    EXPECT_EQ(m_settings.webcam(), QStringLiteral("cam"));
}

TEST_F(SettingsTest, FontIsStoredAsFamilyAndPointSize)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    // Half a point, to show that the size is not rounded to an integer on its way through the
    // store.
    font.setPointSizeF(13.5);
    m_settings.setFont(font);
    EXPECT_EQ(m_settings.value(QStringLiteral("fontFamily")).toString(), QStringLiteral("DejaVu Sans Mono"));
    // QFont reports the family that was requested, so the check holds on a machine without this
    // font.
    EXPECT_EQ(m_settings.font().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_DOUBLE_EQ(m_settings.font().pointSizeF(), 13.5);
}

TEST_F(SettingsTest, ProxyTypeIsMatchedExactly)
{
    // The plain fields go in under their raw keys, but the passwords use the setters because the
    // store holds them scrambled.
    m_settings.setValue(QStringLiteral("httpHostname"), QStringLiteral("http.proxy.example"));
    m_settings.setValue(QStringLiteral("httpPort"), 3128);
    m_settings.setValue(QStringLiteral("httpUserName"), QStringLiteral("hu"));
    m_settings.setHttpPassword(QStringLiteral("hp"));
    m_settings.setValue(QStringLiteral("socks5Hostname"), QStringLiteral("socks.proxy.example"));
    m_settings.setValue(QStringLiteral("socks5UserName"), QStringLiteral("su"));
    m_settings.setSocks5Password(QStringLiteral("sp"));

    // No SOCKS port was stored, so 1080 in that row is the default. The type is case-sensitive:
    // "http" and "SOCKS5" fall back to the default proxy with empty fields, even though hosts and
    // passwords are stored for both kinds.
    const struct {
        const char *proxyType;
        QNetworkProxy::ProxyType type;
        const char *host;
        int port;
        const char *user;
        const char *password;
    } cases[] = {
        {"Http", QNetworkProxy::HttpProxy, "http.proxy.example", 3128, "hu", "hp"},
        {"Socks5", QNetworkProxy::Socks5Proxy, "socks.proxy.example", 1080, "su", "sp"},
        {"http", QNetworkProxy::DefaultProxy, "", 0, "", ""},
        {"SOCKS5", QNetworkProxy::DefaultProxy, "", 0, "", ""},
        {"None", QNetworkProxy::DefaultProxy, "", 0, "", ""},
    };
    for (const auto &c : cases) {
        // Only the type changes between rows, and networkProxy() builds its result anew from the
        // store on each call.
        m_settings.setValue(QStringLiteral("proxyType"), QString::fromLatin1(c.proxyType));
        const QNetworkProxy proxy = m_settings.networkProxy();
        EXPECT_EQ(proxy.type(), c.type) << c.proxyType;
        EXPECT_EQ(proxy.hostName(), QString::fromLatin1(c.host)) << c.proxyType;
        EXPECT_EQ(proxy.port(), c.port) << c.proxyType;
        EXPECT_EQ(proxy.user(), QString::fromLatin1(c.user)) << c.proxyType;
        EXPECT_EQ(proxy.password(), QString::fromLatin1(c.password)) << c.proxyType;
    }
}

// Records what Settings hands to the HTTP API client.
class RecordingHttpApi : public ZinHttpApi
{
public:
    // Replaces the real saving and keeps the maps in call order, so a test can count the saves and
    // compare their content.
    void savePreferences(const QVariantMap &preferences) override { saved.append(preferences); }
    QList<QVariantMap> saved;
};

// Builds the element from a literal, in place of one taken from the server's stream.
QXmppElement element(const QString &xml)
{
    QDomDocument document;
    document.setContent(xml);
    return QXmppElement(document.documentElement());
}

TEST_F(SettingsTest, ServerPreferencesBeforeAnyStartupData)
{
    // The server's name for this one is hidePresenceMessages, the opposite sense, so an absent
    // value reads as shown. The rest read as off when absent.
    EXPECT_TRUE(m_settings.showPresenceMessages());
    EXPECT_FALSE(m_settings.enableEmoticons());
    EXPECT_FALSE(m_settings.notifyForOpen());
    EXPECT_FALSE(m_settings.notifyMentions());
    EXPECT_FALSE(m_settings.notifyForPrivate());
    EXPECT_FALSE(m_settings.notifyForPm());
}

TEST_F(SettingsTest, PreferencesElementSetsOnlyTheKnownNames)
{
    RecordingHttpApi api;
    m_settings.setHttpApi(&api);

    // The values are text and follow QVariant's rule for strings: "0" and "False" in any case are
    // false, other non-empty text such as "yes" is true. The autoJoin and unknownThing children
    // must be left out of the map compared below.
    m_settings.setPreferencesElement(element(QStringLiteral(
        "<preferences><hidePresenceMessages>true</hidePresenceMessages><notifyForTag>0</notifyForTag>"
        "<enableEmoticons>False</enableEmoticons><notifyForRoom>yes</notifyForRoom>"
        "<autoJoin><item jid='r@c'/></autoJoin><unknownThing>1</unknownThing></preferences>")));
    EXPECT_FALSE(m_settings.showPresenceMessages());
    EXPECT_FALSE(m_settings.notifyMentions());
    EXPECT_FALSE(m_settings.enableEmoticons());
    EXPECT_TRUE(m_settings.notifyForOpen());

    // A later element keeps the names it does not carry.
    m_settings.setPreferencesElement(element(QStringLiteral("<preferences><notifyForPrivate>1</notifyForPrivate>"
                                                            "</preferences>")));
    // The names cross over here: the server's notifyForPrivate is read by notifyForPm(), while
    // notifyForPrivate() reads notifyForPrivateRoom, which no element has carried yet.
    EXPECT_TRUE(m_settings.notifyForPm());
    EXPECT_FALSE(m_settings.notifyForPrivate());
    EXPECT_TRUE(m_settings.notifyForOpen());

    m_settings.savePreferences();
    ASSERT_EQ(api.saved.size(), 1);
    // The merged result of both elements, with the values still the strings that arrived and not
    // turned into booleans.
    const QVariantMap expected{
        {QStringLiteral("hidePresenceMessages"), QStringLiteral("true")},
        {QStringLiteral("notifyForTag"), QStringLiteral("0")},
        {QStringLiteral("enableEmoticons"), QStringLiteral("False")},
        {QStringLiteral("notifyForRoom"), QStringLiteral("yes")},
        {QStringLiteral("notifyForPrivate"), QStringLiteral("1")},
    };
    EXPECT_EQ(api.saved.first(), expected);
}

TEST_F(SettingsTest, PreferenceSettersUseTheServerNames)
{
    RecordingHttpApi api;
    m_settings.setHttpApi(&api);

    // Stored as hidePresenceMessages with the value turned round, so false here becomes true in
    // the map below.
    m_settings.setShowPresenceMessages(false);
    m_settings.setEnableEmoticons(true);
    m_settings.setNotifyForOpen(true);
    m_settings.setNotifyForMentions(false);
    m_settings.setNotifyForPrivateRoom(true);
    m_settings.setNotifyForPm(false);
    // The setters change the map in memory only; sending waits for savePreferences(), so several
    // changes go out in one save.
    EXPECT_TRUE(api.saved.isEmpty());

    m_settings.savePreferences();
    ASSERT_EQ(api.saved.size(), 1);
    // Values from the setters are booleans, unlike the strings that came in through an element.
    // Both private settings appear, each under the server's own name for it.
    const QVariantMap expected{
        {QStringLiteral("hidePresenceMessages"), true},  {QStringLiteral("enableEmoticons"), true},
        {QStringLiteral("notifyForRoom"), true},         {QStringLiteral("notifyForTag"), false},
        {QStringLiteral("notifyForPrivateRoom"), true}, {QStringLiteral("notifyForPrivate"), false},
    };
    EXPECT_EQ(api.saved.first(), expected);
    EXPECT_FALSE(m_settings.showPresenceMessages());
    EXPECT_TRUE(m_settings.notifyForPrivate());
    EXPECT_FALSE(m_settings.notifyForPm());
}

TEST_F(SettingsTest, SavingWithoutALiveHttpApiDoesNothing)
{
    m_settings.savePreferences();
    {
        // The client is destroyed at the end of this scope while Settings still has it assigned,
        // so the save after the scope must notice that it is gone.
        RecordingHttpApi gone;
        m_settings.setHttpApi(&gone);
    }
    m_settings.savePreferences();

    RecordingHttpApi first;
    RecordingHttpApi latest;
    m_settings.setHttpApi(&first);
    m_settings.setHttpApi(&latest);
    m_settings.savePreferences();
    // The later client replaces the earlier one; a save does not go to both.
    EXPECT_TRUE(first.saved.isEmpty());
    EXPECT_EQ(latest.saved.size(), 1);
}

TEST_F(SettingsTest, AutostartEntryIsCreatedAndRemoved)
{
    const QString entryPath = configDir() + QStringLiteral("/autostart/zindle.desktop");
    // The path is computed from the redirected XDG folder, so the test does not touch the user's
    // real autostart entries.
    EXPECT_EQ(Settings::startupShortcutPath(), entryPath);
    EXPECT_FALSE(m_settings.windowsStartup());

    m_settings.setWindowsStartup(true);
    EXPECT_TRUE(m_settings.windowsStartup());
    QFile entry(entryPath);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The program path is in quotes, as a space in it would otherwise split the command.
    EXPECT_TRUE(text.contains("Exec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));

    {
        MessageLog log;
        // Enabling twice is not silent: with the entry already there a warning is logged, and the
        // existing entry stays in place and still counts as enabled.
        m_settings.setWindowsStartup(true);
        EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("Creating shortcut failed!")));
        EXPECT_TRUE(m_settings.windowsStartup());
    }

    m_settings.setWindowsStartup(false);
    EXPECT_FALSE(m_settings.windowsStartup());
    EXPECT_FALSE(QFileInfo::exists(entryPath));

    MessageLog log;
    // The entry was just removed, so a second removal finds nothing and says so in the log.
    m_settings.setWindowsStartup(false);
    EXPECT_TRUE(log.contains(QtWarningMsg, QStringLiteral("Removing shortcut failed!")));
}

TEST(AutostartEntry, QuotesTheProgramPath)
{
    // The path holds a space and the characters that need treatment. The quote becomes \" in the
    // first step and \\" in the second, and the single backslash ends up as four. The percent sign
    // is doubled because on its own it starts a field code in an Exec line. The outer quotes are
    // added by the entry and stay as they are.
    const QByteArray entry = AutostartEntry::desktopEntry(QStringLiteral("/opt/my apps/z\"$`%\\/zindle"));
    // Quoted argument: \" \$ \` %% \\ ; then every backslash doubled again as a string value.
    EXPECT_EQ(entry, QByteArray("[Desktop Entry]\nType=Application\nName=Zindle\n"
                                "Exec=\"/opt/my apps/z\\\\\"\\\\$\\\\`%%\\\\\\\\/zindle\"\n"));
}

} // namespace
