// A one-to-one call between two signed-in clients, each a main window with its call flow over the
// real media engine, through the local chat service (signalling, credentials, streamer resolver)
// and the local media service; the callee answers its ring window. Both call windows are kept
// as screenshots/two_clients_call_{audio,video}_*.png beside the test.
#include "tests/service/ChatService.h"
#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/TestCa.h"
#include "tests/zindle/support/SessionFixture.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/CallNotificationWindow.h"
#include "zindle/common/Settings.h"
#include "zindle/qtwidget/CallManager.h"
#include "zindle/qtwidget/CallWindow.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString bobEmail = QStringLiteral("bob@example.com");
const QString bobPassword = QStringLiteral("bob-demo-pw");
const QString aliceJid = QStringLiteral("100_1@localhost");
const QString bobJid = QStringLiteral("100_2@localhost");
// Engines sign in to the streamer and bring up their media links: generous on a loaded machine.
const int callTimeoutMs = 90000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void keepScreenshot(CallWindow *window, const QString &name)
{
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(directory);
    window->grabWindow().save(directory + QStringLiteral("/two_clients_call_") + name + QStringLiteral(".png"));
}

// One signed-in client: its session, and a main window whose call flow has it.
struct Client {
    std::unique_ptr<ServerConnection> session;
    QPointer<ZinMainWindow> window;
    CallManager *calls = nullptr;

    ~Client() { delete window; }
    CallWindow *callWindow() const { return calls->callWindow(); }
    bool inState(CallWindow::CallState state) const { return callWindow() && callWindow()->callState() == state; }
};

class TwoClientsCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(authority.isValid());
        ASSERT_TRUE(media.start()) << media.output().toStdString();
        ChatService::Options options;
        options.streamer = QStringLiteral("127.0.0.1:%1").arg(media.port());
        options.secretFile = directory.filePath(QStringLiteral("call-signing-secret"));
        ASSERT_TRUE(chat.start(options)) << chat.errorText().toStdString();
        environment.setServicePort(chat.port());
        environment.trustOnly(chat.caCertificates());

        // The engines trust the resolver's web host and the streamer, as the client's own TLS does.
        const QString bundle = directory.filePath(QStringLiteral("authorities.pem"));
        QFile file(bundle);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(readAll(chat.caCertificatePath()) + readAll(authority.caCertificatePath()));
        file.close();
        qputenv("ZINDLE_EXTRA_CA", QFile::encodeName(bundle));
        Settings::instance()->setValue(QStringLiteral("mediaResolverHost"), QUrl(chat.resolverUrl()).authority());

        signIn(alice, aliceEmail, alicePassword);
        signIn(bob, bobEmail, bobPassword);
    }

    void TearDown() override { qunsetenv("ZINDLE_EXTRA_CA"); }

    void signIn(Client &client, const QString &email, const QString &password)
    {
        client.session = SessionEnvironment::makeSession();
        ASSERT_TRUE(signInAndLoad(*client.session, email, password));
        client.window = new ZinMainWindow();
        client.calls = client.window->findChild<CallManager *>();
        ASSERT_TRUE(client.calls);
        // As after a sign-in: the window hands the session to its call flow and forwards the
        // peer's call signals.
        client.window->setServerConnection(client.session.get());
    }

    void callAndHangUp(CallNotificationWindow::Result request, const QString &name);

    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("streamer")};
    LocalMediaService media{directory.path(), authority.serverCertificatePath(), authority.serverKeyPath()};
    ChatService chat;
    SessionEnvironment environment;
    Client alice;
    Client bob;
};

// The middle of the window is covered by a picture, not the scene's plain background (#333).
bool showsPicture(CallWindow *window)
{
    const QImage shot = window->grabWindow();
    const QRect middle(shot.width() / 4, shot.height() / 4, shot.width() / 2, shot.height() / 2);
    int samples = 0;
    int background = 0;
    for (int y = middle.top(); y < middle.bottom(); y += 4) {
        for (int x = middle.left(); x < middle.right(); x += 4) {
            ++samples;
            background += (shot.pixel(x, y) & 0xffffff) == 0x333333;
        }
    }
    return background * 10 < samples;
}

// Alice calls Bob with the request; Bob answers alike through his ring window, as its button
// does; both windows reach the call, and Alice's hang-up ends it for both.
void TwoClientsCallTest::callAndHangUp(CallNotificationWindow::Result request, const QString &name)
{
    alice.calls->placeCall(bobJid, request);
    ASSERT_TRUE(waitUntil([&] { return bob.window->callNotification(); }, callTimeoutMs));
    bob.window->callNotification()->onNotificationResult(QVariant(int(request)));
    ASSERT_TRUE(waitUntil([&] { return alice.inState(CallWindow::InCall) && bob.inState(CallWindow::InCall); },
                          callTimeoutMs))
        << "Alice " << (alice.callWindow() ? alice.callWindow()->state().toStdString() : "no window") << ", Bob "
        << (bob.callWindow() ? bob.callWindow()->state().toStdString() : "no window") << "\n"
        << media.output().toStdString();
    EXPECT_EQ(alice.callWindow()->theirJid(), bobJid);
    EXPECT_EQ(bob.callWindow()->theirJid(), aliceJid);
    EXPECT_EQ(alice.callWindow()->scope(), bob.callWindow()->scope());
    EXPECT_TRUE(alice.calls->hasActiveCall());
    EXPECT_TRUE(bob.calls->hasActiveCall());
    if (request == CallNotificationWindow::AcceptVideo) {
        // Each shows the other's camera.
        EXPECT_TRUE(waitUntil([&] { return showsPicture(alice.callWindow()) && showsPicture(bob.callWindow()); },
                              callTimeoutMs));
        EXPECT_EQ(alice.callWindow()->focusedJid(), bobJid);
        EXPECT_EQ(bob.callWindow()->focusedJid(), aliceJid);
    } else {
        EXPECT_FALSE(showsPicture(alice.callWindow()));
        EXPECT_FALSE(showsPicture(bob.callWindow()));
    }
    keepScreenshot(alice.callWindow(), name + QStringLiteral("_alice"));
    keepScreenshot(bob.callWindow(), name + QStringLiteral("_bob"));

    alice.callWindow()->hangUp();
    EXPECT_EQ(alice.callWindow()->callState(), CallWindow::MeHungUp);
    EXPECT_TRUE(waitUntil([&] { return bob.inState(CallWindow::TheyHungUp); }, callTimeoutMs));
    EXPECT_FALSE(alice.calls->hasActiveCall());
    EXPECT_FALSE(bob.calls->hasActiveCall());
}

TEST_F(TwoClientsCallTest, AudioCallReachesBothWindowsAndTheHangUpEndsItForBoth)
{
    callAndHangUp(CallNotificationWindow::AcceptAudio, QStringLiteral("audio"));
}

TEST_F(TwoClientsCallTest, VideoCallShowsEachTheOthersCamera)
{
    callAndHangUp(CallNotificationWindow::AcceptVideo, QStringLiteral("video"));
}

} // namespace
