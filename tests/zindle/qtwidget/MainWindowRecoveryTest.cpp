/*
 * Runs the main window against a real session whose connection goes through a relay to a service
 * that the tests can stop, restart or reconfigure. The fixture signs Alice in and hands that
 * session to a new window; each test then breaks the connection and follows the window through its
 * offline banner, its certificate question or its sign-out. Session and window are held through
 * QPointer, so a test can see whether the window's own code has destroyed them. The waits run the
 * event loop, because the session and the window react to the network only through it.
 */
#include "zindle/qtwidget/ZinMainWindow.h"

#include "tests/zindle/qtwidget/FakeCallManager.h"
#include "tests/zindle/qtwidget/tabcontent/TabScreenshot.h"
#include "tests/zindle/session/RelayedServiceTest.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Settings.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/qtwidget/SystemTray.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString bobJid = QStringLiteral("100_2@localhost");

// Alice's window on a session whose chat service the test stops, starts again or changes.
class MainWindowRecoveryTest : public RelayedServiceTest
{
protected:
    // The session has to be loaded before the window receives it. release() takes it out of its
    // smart pointer, since a sign-out may destroy it during a test; the QPointer then turns null
    // and TearDown deletes nothing twice.
    void SetUp() override
    {
        RelayedServiceTest::SetUp();
        // Closing the last window would otherwise quit the application, and with it the event loop
        // that the waits depend on.
        QApplication::setQuitOnLastWindowClosed(false);
        alice = SessionEnvironment::makeSession().release();
        ASSERT_TRUE(signInAndLoad(*alice, aliceEmail, alicePassword));
        window = new ZinMainWindow(new FakeCallManager());
        window->setServerConnection(alice);
    }

    // The window goes first because it works on the session. Deletions it has posted run next,
    // while the session still exists.
    void TearDown() override
    {
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete alice;
        // The starter set by a test captures that test's local variables by reference, so it must
        // not outlive the test.
        ZinMainWindow::setSignInStarter(nullptr);
        QApplication::setQuitOnLastWindowClosed(true);
        RelayedServiceTest::TearDown();
    }

    QPointer<ServerConnection> alice;
    QPointer<ZinMainWindow> window;
};

TEST_F(MainWindowRecoveryTest, OfflineBannerReconnectsAndTheWindowReturnsToTheConversationItLeft)
{
    window->resize(800, 600);
    window->show();
    window->onChannelActivated(bobJid);
    ASSERT_EQ(alice->tabModel()->currentJid(), bobJid);

    m_chat.service.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->offlineBanner() && window->offlineBanner()->isVisible(); }, 10000));
    QLabel *banner = window->offlineBanner();
    EXPECT_EQ(banner->objectName(), QStringLiteral("offlineMessage"));
    EXPECT_TRUE(banner->text().contains(QStringLiteral("Reconnect now...")));
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. With a width of 800
    // and a margin of 5, right() is 794.
    EXPECT_EQ(banner->geometry().right() + 1 + 5, window->width());
    EXPECT_EQ(banner->geometry().bottom() + 1 + 5, window->height());
    // The page ends above the banner: none of its buttons lies under it.
    QWidget *page = window->pages()->currentWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->mapTo(window, QPoint(0, page->height())).y() <= banner->y(); }));
    EXPECT_TRUE(saveScreenshot(window, QStringLiteral("main_window_offline")));
    EXPECT_TRUE(window->sysTray()->isDisconnected());
    EXPECT_FALSE(window->isOnline());

    // Between the session's own attempts, the link starts one at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const ServerConnection::ConnectionState state = alice->connectionState();
            return state == ServerConnection::ErrorState || state == ServerConnection::DisconnectedState;
        },
        10000));
    // The session's own timer could start an attempt between the two readings of the counter and
    // make the comparison below pass or fail by chance.
    alice->connectivityManager()->cancelReconnectionTimer();
    const quint64 attempts = alice->connectionAttempt();
    emit banner->linkActivated(QStringLiteral("#reconnect"));
    EXPECT_EQ(alice->connectionAttempt(), attempts + 1);

    // Set up before the service returns, so that the room change sent during the reload is
    // recorded.
    QSignalSpy currentRoom(window.data(), &ZinMainWindow::setCurrentRoom);
    const QPointer<QLabel> gone = banner;
    ASSERT_TRUE(m_chat.startAgain(*alice));
    ASSERT_TRUE(waitForState(*alice, ServerConnection::LoadedState, 20000));
    // A label removed with deleteLater() stays alive until its deferred deletion is handled, so
    // this runs before the null check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(window->pages()->contentsMargins(), QMargins());
    EXPECT_FALSE(window->sysTray()->isDisconnected());
    EXPECT_TRUE(window->isOnline());
    EXPECT_EQ(alice->tabModel()->currentJid(), bobJid);
    ASSERT_FALSE(currentRoom.isEmpty());
    EXPECT_EQ(currentRoom.last().at(0).toInt(), alice->tabModel()->setCurrentConversation(bobJid));
    // The side tab list follows the row and shows its page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->pages()->currentWidget() == window->conversationPage(bobJid); }));
}

TEST_F(MainWindowRecoveryTest, ANewServiceCertificateIsAskedAboutFromTheWindowAndReconnectNowAlwaysActs)
{
    window->resize(800, 600);
    window->show();
    m_chat.service.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->offlineBanner() && window->offlineBanner()->isVisible(); }, 10000));
    QLabel *banner = window->offlineBanner();

    // An attempt still under way is replaced at once.
    emit banner->linkActivated(QStringLiteral("#reconnect"));
    ASSERT_EQ(alice->connectionState(), ServerConnection::ConnectingState);
    const quint64 attempts = alice->connectionAttempt();
    emit banner->linkActivated(QStringLiteral("#reconnect"));
    EXPECT_EQ(alice->connectionAttempt(), attempts + 1);

    // The service comes back with an authority the session has never trusted.
    ASSERT_TRUE(m_chat.service.start());
    // The relay must forward to the port of the restarted service, which need not be the earlier
    // one.
    m_chat.relay.setTarget(m_chat.service.port());
    emit banner->linkActivated(QStringLiteral("#reconnect"));
    QMessageBox *box = nullptr;
    // The lambda assigns the box and returns it as the condition, so the wait ends with the
    // pointer already set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox *>(QStringLiteral("untrustedConnectionBox"))); }, 20000));
    EXPECT_TRUE(box->text().contains(QStringLiteral("localhost")));
    QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("connectAnywayButton")), Qt::LeftButton);
    EXPECT_TRUE(waitForState(*alice, ServerConnection::LoadedState, 20000));
}

// The service changes the password first and ends the stream second. Both packets travel in that
// order on one stream, so the session comes back with a password that no longer matches. The
// sign-in starter only records its argument here and opens no dialog.
TEST_F(MainWindowRecoveryTest, APasswordChangedOnTheServiceSignsTheUserOut)
{
    Settings::instance()->setPassword(alicePassword);
    bool started = false;
    bool passwordChanged = false;
    std::unique_ptr<QDialog> signIn;
    ZinMainWindow::setSignInStarter([&](bool changed) {
        started = true;
        passwordChanged = changed;
    });

    alice->sendPacket(testControl(m_chat.service.domain(), QStringLiteral("<set-password password='changed-pw'/>")));
    alice->sendPacket(testControl(m_chat.service.domain(), QStringLiteral("<end-stream defined='system-shutdown'/>")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 20000));
    EXPECT_TRUE(passwordChanged);
    // Both pointers are null without any delete in the test: the sign-out itself has destroyed
    // window and session.
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(alice.isNull());
    EXPECT_TRUE(Settings::instance()->password().isEmpty());
}

} // namespace
