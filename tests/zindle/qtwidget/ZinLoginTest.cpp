// The sign-in dialog against the local chat service.
#include "tests/service/ChatServiceTest.h"
#include "tests/zindle/qtwidget/SignInFixture.h"
#include "zindle/common/LogOptions.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/Settings.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/ZinLogin.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Points the sign-in form at the base's service and makes that service's authorities the only
// trusted ones, so the certificate question that UntrustedCertificateTest provokes does not come
// up here.
class ZinLoginTest : public ChatServiceTest
{
protected:
    void SetUp() override
    {
        // Comes first because the two lines after it use service().
        ChatServiceTest::SetUp();
        m_fixture.useService(service());
        m_fixture.environment.trustOnly(service().caCertificates());
    }

    SignInFixture m_fixture;
};

TEST_F(ZinLoginTest, EmptyFieldsWarnAndConnectNowhere)
{
    // Password missing, email missing, then both: one empty field is enough for the warning.
    const std::pair<QString, QString> cases[] = {
        {QString(), alicePassword}, {aliceEmail, QString()}, {QString(), QString()}};
    for (const auto &[email, password] : cases) {
        m_fixture.type(email, password, true);
        // The click goes in as a callable, so the helper can be ready for the box before the click
        // opens it.
        const QString warning = textOfModalBox([&] { m_fixture.clickSignIn(); });
        EXPECT_EQ(warning, QStringLiteral("Username and password is required to sign in."));
        // Connections are looked up as children of the application object; finding none shows the
        // click was stopped before one was made.
        EXPECT_EQ(qApp->findChild<ServerConnection *>(), nullptr);
        EXPECT_TRUE(m_fixture.signInEnabled());
    }
}

TEST_F(ZinLoginTest, WrongPasswordShowsTheServiceErrorOnTheForm)
{
    m_fixture.type(aliceEmail, QStringLiteral("not-her-password"), false);
    m_fixture.clickSignIn();
    // Checked straight after the click, with no waiting: the button is disabled at once, while the
    // attempt is still under way.
    EXPECT_FALSE(m_fixture.signInEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_fixture.errorText().isEmpty(); }, 20000));
    EXPECT_EQ(m_fixture.errorText(), QStringLiteral("The password or email address is incorrect."));
    EXPECT_TRUE(m_fixture.formShown());
    EXPECT_TRUE(m_fixture.signInEnabled());
    // m_login is a guarded pointer, so true means that the dialog was not destroyed by the
    // failure.
    EXPECT_TRUE(m_fixture.m_login);
}

TEST_F(ZinLoginTest, SignInWithoutRememberMeDropsTheStoredPasswordAndHandsOverWhenLoaded)
{
    // An old password is stored first, so that finding none afterwards proves it was removed and
    // not merely absent.
    Settings::instance()->setPassword(QStringLiteral("an-old-password"));
    m_fixture.type(aliceEmail, alicePassword, false);
    m_fixture.clickSignIn();
    // These checks come before the wait for the signed-in window: the settings change on the click
    // itself, not after the service has accepted the account.
    EXPECT_FALSE(Settings::instance()->hasPassword());
    // A fresh QSettings looks at the stored key itself, beside what the Settings object reports.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("password")));
    EXPECT_EQ(Settings::instance()->userName(), aliceEmail);

    ASSERT_TRUE(m_fixture.waitForSignedInWindow());
    // The dialog's end has a wait of its own, because it may still exist when the signed-in window
    // appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_fixture.m_login.isNull(); }, 10000));
    const auto *connection = qApp->findChild<ServerConnection *>();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->connectionState(), ServerConnection::LoadedState);
}

TEST_F(ZinLoginTest, RememberMeKeepsThePasswordForTheNextStart)
{
    m_fixture.type(aliceEmail, alicePassword, true);
    m_fixture.clickSignIn();
    // Already stored on the click, before the wait for the service's answer.
    EXPECT_EQ(Settings::instance()->password(), alicePassword);
    ASSERT_TRUE(m_fixture.waitForSignedInWindow());

    // A second window and dialog stand in for the next start. The new dialog is never shown, so
    // the password must be in its field once it is constructed.
    ZinMainWindow nextWindow;
    ZinLogin next(&nextWindow);
    EXPECT_EQ(next.findChild<QLineEdit *>(QStringLiteral("passwordLineEdit"))->text(), alicePassword);
}

// The hidden control shows the destination the command line chose, switches it, and a second
// Alt+F12 adds no second handler.
TEST_F(ZinLoginTest, LoggingControlShowsAndSwitchesTheDestinationOnce)
{
    Utils::logOptions().destination = LogOptions::StandardOutput;
    QStringList lines;
    // A message handler is a plain function pointer, so the lambda may not capture anything; it
    // reaches the local list through this static pointer instead.
    static QStringList *captured = nullptr;
    captured = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { captured->append(message); });

    // Called twice on purpose: with two handlers connected, the single switch below would log
    // "switched to" twice and the count of 1 would fail.
    m_fixture.m_login->debugLogEnabled();
    m_fixture.m_login->debugLogEnabled();
    auto *control = m_fixture.child<QComboBox>("loggingComboBox");
    EXPECT_TRUE(control->isVisible());
    // The box's index and the LogOptions value are the same number, so one is compared with, and
    // set from, the other.
    EXPECT_EQ(control->currentIndex(), LogOptions::StandardOutput);
    control->setCurrentIndex(LogOptions::AboutBuffer);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it itself.
    emit control->activated(LogOptions::AboutBuffer);
    // Must happen before the test returns, since the handler writes to a local list. The checks
    // before this line are EXPECTs, which do not leave the test early.
    qInstallMessageHandler(previous);

    EXPECT_EQ(Utils::logOptions().destination, LogOptions::AboutBuffer);
    // At least, not exactly, the reserve: a string may allocate more than was asked for.
    EXPECT_GE(Utils::logBuffer().capacity(), LogOptions::aboutBufferReserve);
    EXPECT_EQ(lines.filter(QStringLiteral("switched to")).size(), 1);
    // The options belong to the whole process, so the destination is set to NoLog for the tests
    // that follow.
    Utils::logOptions().destination = LogOptions::NoLog;
}

TEST_F(ZinLoginTest, ConfigureConnectionOpensOneProxyDialogThatSavesOnlyOnOk)
{
    // Counts hidden dialogs too, since topLevelWidgets() does not look at visibility.
    auto proxyDialogs = [] {
        int count = 0;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows)
            count += window->objectName() == QLatin1String("proxyDialog") ? 1 : 0;
        return count;
    };
    // Follows the link as a click in the form would, then finds the dialog by its object name;
    // null when there is none.
    auto openDialog = [&] {
        m_fixture.m_login->onLinkActivated(QStringLiteral("zindle://configureproxy"));
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String("proxyDialog"))
                return window;
        }
        return static_cast<QWidget *>(nullptr);
    };
    // Types a host, presses the given button and waits until the dialog is destroyed, not just
    // hidden, so that the next openDialog() cannot find the old one.
    auto finish = [](QWidget *dialog, QDialogButtonBox::StandardButton which, const QString &host) {
        dialog->findChild<QLineEdit *>(QStringLiteral("httpHostname"))->setText(host);
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(which), Qt::LeftButton);
        QPointer<QWidget> guarded = dialog;
        return QTest::qWaitFor([&] { return guarded.isNull(); }, 5000);
    };

    QWidget *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The link is followed again while the dialog is open; the count must stay at 1.
    m_fixture.m_login->onLinkActivated(QStringLiteral("zindle://configureproxy"));
    EXPECT_EQ(proxyDialogs(), 1);
    ASSERT_TRUE(finish(dialog, QDialogButtonBox::Cancel, QStringLiteral("cancelled.example")));
    // A host was typed before Cancel, so a dialog that saved while typing or on closing would
    // leave a key here.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("httpHostname")));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("proxyType")));

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(finish(dialog, QDialogButtonBox::Ok, QStringLiteral("proxy.example")));
    EXPECT_EQ(Settings::instance()->httpHostname(), QStringLiteral("proxy.example"));
}

TEST(ZinLoginRetryTest, ANewAttemptEndsTheConnectionOfTheFailedOne)
{
    // A port nobody listens on: every attempt fails and keeps retrying.
    QTcpServer closed;
    // Listening without naming a port makes the system pick a free one, which is read before
    // close() gives it up.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    SignInFixture fixture;
    fixture.environment.setServicePort(port);
    fixture.type(aliceEmail, alicePassword, false);
    // The same condition holds before an attempt, so this is only meaningful after clickSignIn(),
    // which disables the button at once.
    const auto failed = [&] { return QTest::qWaitFor([&] { return fixture.formShown() && fixture.signInEnabled(); }, 20000); };

    fixture.clickSignIn();
    ASSERT_TRUE(failed());
    // An unreachable server may end the attempt's connection at once; a new attempt ends it at
    // the latest.
    QPointer<ServerConnection> first = qApp->findChild<ServerConnection *>();
    fixture.clickSignIn();
    // If the first connection had already gone, the pointer is null and this passes immediately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000));
    // Exactly one is left, the new attempt's: the failed one does not linger beside it.
    EXPECT_EQ(qApp->findChildren<ServerConnection *>().size(), 1);
}

// Services whose certificates sign themselves: nothing the client trusts vouches for them.
class UntrustedCertificateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty list leaves no authority that could vouch for a certificate.
        m_fixture.environment.trustOnly({});
        ASSERT_TRUE(startService(m_first));
    }

    ::testing::AssertionResult startService(ChatService &service)
    {
        ChatService::Options options;
        options.selfSigned = true;
        // The result is returned rather than asserted here, so that the caller's ASSERT_TRUE stops
        // the test itself and prints the service's error.
        if (!service.start(options))
            return ::testing::AssertionFailure() << service.errorText().toStdString();
        // Calling this again with another service redirects the same fixture, which is how the
        // accept test moves to its second certificate.
        m_fixture.useService(service);
        return ::testing::AssertionSuccess();
    }

    // A missing button is a fatal failure, but ASSERT returns only from this helper; the calling
    // test goes on.
    static void click(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static QAbstractButton *connectAnyway(QMessageBox *box)
    {
        return box->findChild<QPushButton *>(QStringLiteral("connectAnywayButton"));
    }

    // Both services are declared before the fixture, so the fixture is destroyed first, while they
    // still exist.
    ChatService m_first;
    ChatService m_second;
    SignInFixture m_fixture;
};

TEST_F(UntrustedCertificateTest, CancelReturnsToTheForm)
{
    m_fixture.type(aliceEmail, alicePassword, false);
    m_fixture.clickSignIn();
    QMessageBox *box = m_fixture.waitForCertificatePrompt();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("localhost")));
    // Cancel is the default button, so pressing Enter without reading does not accept the
    // certificate.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    EXPECT_FALSE(m_fixture.formShown());

    // Taken while the prompt is open, so that the guarded pointer can show the connection's end
    // after Cancel.
    QPointer<ServerConnection> connection = qApp->findChild<ServerConnection *>();
    click(box->button(QMessageBox::Cancel));
    // The form is back as soon as the click returns, whereas the connection may take a moment
    // longer to go.
    EXPECT_TRUE(m_fixture.formShown());
    EXPECT_TRUE(m_fixture.signInEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return connection.isNull(); }, 5000));
}

TEST_F(UntrustedCertificateTest, AcceptTrustsTheShownCertificateOnlyAndSignsIn)
{
    m_fixture.type(aliceEmail, alicePassword, false);
    m_fixture.clickSignIn();
    QPointer<QMessageBox> box = m_fixture.waitForCertificatePrompt();
    ASSERT_NE(box, nullptr);

    // Before the user answers, the server changes to another certificate: accepting the one
    // shown does not cover it, so the reconnect asks again.
    ASSERT_TRUE(startService(m_second));
    // Stopped only after the second service runs, so the reconnect has something to reach.
    m_first.stop();
    click(connectAnyway(box));
    // Without this wait, the search for the next prompt could return the first box again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 5000));
    QMessageBox *second = m_fixture.waitForCertificatePrompt();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(m_fixture.formShown());

    // Accepting this certificate, the one now in use, lets the sign-in finish.
    click(connectAnyway(second));
    EXPECT_TRUE(m_fixture.waitForSignedInWindow());
}

} // namespace
