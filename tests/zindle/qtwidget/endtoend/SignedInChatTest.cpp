// The real zindle binary driven through its windows on the test's own X display, as a person
// would: Carol types her e-mail and password into the sign-in dialog, opens the Lobby from the
// room directory and writes there; Bob, on a plain XMPP client in that room, receives the message
// and answers, and the answer shows on Carol's chat page. The page's text is read from the copy
// the client saves on Ctrl+Shift+S, its own shortcut for saving the page. A screenshot of the
// display is kept in the build tree's test-output folder. Signed in at start-up, the shown main
// window loads no OpenGL driver.
#include "tests/service/ChatServiceTest.h"
#include "tests/support/TestPaths.h"
#include "tests/zindle/qtwidget/ZindleProgram.h"
#include "tests/zindle/qtwidget/endtoend/ScreenPictures.h"
#include "tests/zindle/qtwidget/endtoend/Xdotool.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QXmppMessage.h>
#include <QXmppMucManager.h>
#include <QXmppUtils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

const QString carolEmail = QStringLiteral("carol@example.com");
const QString carolPassword = QStringLiteral("carol-demo-pw");
const QString lobbyJid = QStringLiteral("100_lobby@conference.localhost");
const QString bobNick = QStringLiteral("Bob Baker");
const int timeoutMs = 60000;

// The first room row of the lobby's directory, below the first section's header.
const int firstRoomRowY = 53;

// Something is drawn in it: more than one colour.
bool drawn(const QImage &picture)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height() && colours.size() < 2; ++y)
        for (int x = 0; x < picture.width() && colours.size() < 2; ++x)
            colours.insert(picture.pixel(x, y));
    return colours.size() > 1;
}

// The process's mappings of an OpenGL driver: the vendor's library behind the dispatch library
// every Qt program links, Mesa's drivers and the compiler its software driver brings.
QStringList openGlDriverMappings(qint64 processId)
{
    static const QRegularExpression driver(QStringLiteral("/libGLX_|/libEGL_|/dri/|_dri\\.so|/libLLVM"));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(processId));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("maps not readable")};
    QStringList found;
    for (const QString &line : QString::fromUtf8(maps.readAll()).split(QLatin1Char('\n')))
        if (line.contains(driver))
            found << line;
    return found;
}

class SignedInChatTest : public ChatServiceTest
{
protected:
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        QSettings settings(m_home.path() + QStringLiteral("/config/Brevant/Zindle.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("zindleComConnection"), false);
        settings.setValue(QStringLiteral("zindleServerHost"), QStringLiteral("localhost"));
        settings.sync();
        m_program.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_program.setVariable(QStringLiteral("ZINDLE_XMPP_PORT"), QString::number(service().port()));
        const QString authority = m_home.writeAuthorityFile(service().caCertificates());
        ASSERT_FALSE(authority.isEmpty());
        m_program.setVariable(QStringLiteral("ZINDLE_EXTRA_CA"), authority);
    }

    // The display as it is at the end, whether the test passed or not.
    void TearDown() override
    {
        const QString directory = QString::fromStdString(test_paths::built("test-output"));
        QDir().mkpath(directory);
        QGuiApplication::primaryScreen()->grabWindow(0).save(directory + QStringLiteral("/zindle-signed-in-chat.png"));
        if (HasFailure())
            std::cerr << "client output:\n" << m_program.output().right(20000).toStdString() << std::endl;
    }

    // Bob in the Lobby, keeping the bodies of what others say there.
    void bobJoinsTheLobby()
    {
        ASSERT_TRUE(m_bob.connectAndWait());
        m_bobsRoom = m_bob.client->zinMucManager()->addRoom(lobbyJid)->mucRoom();
        m_bobsRoom->setNickName(bobNick);
        QObject::connect(m_bobsRoom, &QXmppMucRoom::messageReceived, m_bobsRoom, [this](const QXmppMessage &message) {
            if (QXmppUtils::jidToResource(message.from()) != bobNick)
                m_bobHeard << QXmppUtils::jidToResource(message.from()) + QStringLiteral(": ") + message.body();
        });
        m_bobsRoom->join();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_bobsRoom->isJoined(); }, timeoutMs));
    }

    bool waitForLog(const QString &text) { return m_program.waitForOutput(text, timeoutMs); }

    // The visible top-level window of the program that is none of those given.
    Xdotool::Window waitForNewWindow(const QList<Xdotool::Window> &known = {})
    {
        Xdotool::Window found = 0;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (Xdotool::Window window : Xdotool::windows(m_program.processId(), 1))
                    if (!known.contains(window))
                        found = window;
                return found != 0;
            },
            timeoutMs);
        return shown ? found : 0;
    }

    // The visible child windows of the main window: the side tab list and the lobby's room
    // directory, each a scene of its own, at the left edge and right of it. Without a main window
    // given, of the one top-level window the program shows, looked for in the same look: while
    // the sign-in dialog still shows, the main window may not be shown yet, and the one window is
    // the dialog.
    QList<Xdotool::Window> waitForSceneWindows(Xdotool::Window mainWindow = 0)
    {
        QList<Xdotool::Window> scenes;
        const bool shown = QTest::qWaitFor(
            [&] {
                const QList<Xdotool::Window> topLevel =
                    mainWindow != 0 ? QList<Xdotool::Window>{mainWindow} : Xdotool::windows(m_program.processId(), 1);
                scenes = topLevel.size() == 1 ? sceneWindows(topLevel.first()) : QList<Xdotool::Window>{};
                return scenes.size() == 2;
            },
            timeoutMs);
        return shown ? scenes : QList<Xdotool::Window>{};
    }

    // The visible windows of the program one level below `topLevel`, from left to right.
    QList<Xdotool::Window> sceneWindows(Xdotool::Window topLevel)
    {
        QList<Xdotool::Window> scenes = Xdotool::windows(m_program.processId(), 2);
        scenes.removeAll(topLevel);
        std::sort(scenes.begin(), scenes.end(), [](Xdotool::Window a, Xdotool::Window b) {
            return Xdotool::geometry(a).x() < Xdotool::geometry(b).x();
        });
        return scenes;
    }

    // Clicks the Lobby's row until the window opens its page (the row may not exist yet when
    // the directory has only just arrived).
    bool openLobbyFromTheDirectory(Xdotool::Window directory)
    {
        const QString opened = QStringLiteral("trying to join \"%1\"").arg(lobbyJid);
        const int width = Xdotool::geometry(directory).width();
        return QTest::qWaitFor(
            [&] {
                return Xdotool::click(directory, QPoint(width / 2, firstRoomRowY))
                    && m_program.waitForOutput(opened, 5000);
            },
            timeoutMs);
    }

    // Carol's chat page as the client saves it; empty when no new copy came.
    QString savedPage()
    {
        static const QRegularExpression saved(QStringLiteral("page saved to \"([^\"]+)\""));
        const auto copies = [this] { return m_program.output().count(QStringLiteral("page saved to")); };
        const int before = copies();
        if (!Xdotool::key(QStringLiteral("ctrl+shift+s")) || !QTest::qWaitFor([&] { return copies() > before; }, timeoutMs))
            return QString();
        QRegularExpressionMatchIterator matches = saved.globalMatch(m_program.output());
        QString path;
        while (matches.hasNext())
            path = matches.next().captured(1);
        QFile page(path);
        return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
    }

    ZindleHome m_home;
    ZindleProgram m_program{m_home};
    XmppTestClient m_bob{service(), QStringLiteral("bob@example.com"), QStringLiteral("bob-demo-pw")};
    QXmppMucRoom *m_bobsRoom = nullptr;
    QStringList m_bobHeard;
};

TEST_F(SignedInChatTest, TypedSignInOpensTheLobbyRoomWhereMessagesGoBothWays)
{
    ASSERT_NO_FATAL_FAILURE(bobJoinsTheLobby());
    m_program.start({QStringLiteral("--debug")});

    // The sign-in dialog: e-mail, password, Return.
    ASSERT_TRUE(waitForLog(QStringLiteral("created widgets")));
    const Xdotool::Window signIn = waitForNewWindow();
    ASSERT_NE(signIn, 0u) << "no sign-in window";
    ASSERT_TRUE(Xdotool::focus(signIn));
    ASSERT_TRUE(Xdotool::type(carolEmail));
    ASSERT_TRUE(Xdotool::key(QStringLiteral("Tab")));
    ASSERT_TRUE(Xdotool::type(carolPassword));
    ASSERT_TRUE(Xdotool::key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForLog(QStringLiteral("signed in, showing the main window")));

    // The main window shows the lobby; its directory lists the rooms.
    const Xdotool::Window mainWindow = waitForNewWindow({signIn});
    ASSERT_NE(mainWindow, 0u) << "no main window";
    const QList<Xdotool::Window> scenes = waitForSceneWindows(mainWindow);
    ASSERT_EQ(scenes.size(), 2) << "the side tab list and the room directory are not both shown";
    ASSERT_TRUE(waitForLog(QStringLiteral("endInsertRows")));
    ASSERT_TRUE(Xdotool::focus(mainWindow));
    ASSERT_TRUE(openLobbyFromTheDirectory(scenes.at(1))) << "the Lobby did not open from the directory";
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return m_bobsRoom->participants().contains(lobbyJid + QStringLiteral("/Carol Cook")); }, timeoutMs))
        << "Bob does not see Carol in the Lobby";

    // Carol writes in the page's input at the bottom, right of the side column.
    const QRect window = Xdotool::geometry(mainWindow);
    const int sideColumnWidth = Xdotool::geometry(scenes.at(0)).width();
    ASSERT_TRUE(Xdotool::click(mainWindow, QPoint(sideColumnWidth + 40, window.height() - 17)));
    const QString message = QStringLiteral("Hello from the window");
    ASSERT_TRUE(Xdotool::type(message));
    ASSERT_TRUE(Xdotool::key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForLog(QStringLiteral("sent message"))) << "nothing was sent from the input";
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_bobHeard.contains(QStringLiteral("Carol Cook: ") + message); }, timeoutMs))
        << m_bobHeard.join(QLatin1Char('\n')).toStdString();

    // Bob answers; the answer shows on Carol's page beside her own message.
    const QString answer = QStringLiteral("Hello back from Bob");
    m_bobsRoom->sendMessage(answer);
    QString page;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (page = savedPage()).contains(answer); }, timeoutMs))
        << page.toStdString();
    EXPECT_TRUE(page.contains(message));
    EXPECT_TRUE(page.contains(bobNick));
}

// Signed in at start-up, the main window shown with the side tab list and the room directory
// drawn: nothing has loaded an OpenGL driver. The test's own choice of the software scene graph
// is not passed on, so what holds is the program's.
TEST_F(SignedInChatTest, TheShownMainWindowLoadsNoOpenGlDriver)
{
    m_home.storeAccount(carolEmail, carolPassword);
    m_program.unsetVariable(QStringLiteral("QT_QUICK_BACKEND"));
    m_program.unsetVariable(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    m_program.start({QStringLiteral("--debug")});
    ASSERT_TRUE(waitForLog(QStringLiteral("signed in, showing the main window")));

    // The sign-in dialog has gone: the one top-level window left is the main window.
    const QList<Xdotool::Window> scenes = waitForSceneWindows();
    ASSERT_EQ(scenes.size(), 2) << "the side tab list and the room directory are not both shown";
    ASSERT_TRUE(waitForLog(QStringLiteral("endInsertRows")));
    for (Xdotool::Window scene : scenes)
        ASSERT_TRUE(QTest::qWaitFor([scene] { return drawn(ScreenPictures::grab(scene)); }, timeoutMs));

    const QStringList driver = openGlDriverMappings(m_program.processId());
    EXPECT_TRUE(driver.isEmpty()) << driver.join(QLatin1Char('\n')).toStdString();
}

} // namespace
