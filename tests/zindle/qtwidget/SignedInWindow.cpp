/*
 * Signs Alice in and gives her session to a main window, then takes both down in the opposite
 * order, running deferred deletions after each step.
 */
#include "tests/zindle/qtwidget/SignedInWindow.h"

#include "zindle/common/Utils.h"

#include <QApplication>

const QString aliceBareJid = QStringLiteral("100_1@localhost");
const QString bobBareJid = QStringLiteral("100_2@localhost");
const QString carolBareJid = QStringLiteral("100_3@localhost");

void SignedInWindow::SetUp()
{
    ServiceWithApiTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before going on.
    ASSERT_FALSE(HasFatalFailure());
    Utils::initIcons();
    QApplication::setQuitOnLastWindowClosed(false);
    alice = signIn(QStringLiteral("alice"));
    ASSERT_TRUE(alice);
    calls = new FakeCallManager();
    window = new ZinMainWindow(calls);
    window->setServerConnection(alice.get());
}

void SignedInWindow::TearDown()
{
    // Pages go before the session whose conversations they show.
    delete window;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    alice.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::setQuitOnLastWindowClosed(true);
}
