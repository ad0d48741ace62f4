/*
 * Drives a real sign-in dialog for the tests. The dialog is built over a main window that is not
 * shown here, its fields are found by object name, and the waiting methods run the event loop
 * until a window or prompt is visible or the time is up. The destructor clears whatever the
 * sign-in left behind, windows first and connections last. A separate helper answers a modal
 * message box from a timer while the action that opened it is still blocked.
 */
#include "tests/zindle/qtwidget/SignInFixture.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/qtwidget/ZinLogin.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

SignInFixture::SignInFixture()
    : m_login(new ZinLogin(new ZinMainWindow))
{
    m_login->show();
}

SignInFixture::~SignInFixture()
{
    delete m_login;
    // Deleting the main window also deletes its own top-level menus and pop-ups.
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets())
        windows.append(window);
    // The guarded pointer of a window that went with an earlier one is null by now, and deleting
    // null does nothing.
    for (const QPointer<QWidget> &window : windows)
        delete window.data();
    const QList<ServerConnection *> connections = qApp->findChildren<ServerConnection *>();
    for (ServerConnection *connection : connections)
        delete connection;
}

void SignInFixture::useService(const ChatService &service)
{
    environment.setServicePort(service.port());
}

void SignInFixture::type(const QString &email, const QString &password, bool rememberMe)
{
    child<QLineEdit>("emailLineEdit")->setText(email);
    child<QLineEdit>("passwordLineEdit")->setText(password);
    child<QCheckBox>("rememberMeCheck")->setChecked(rememberMe);
}

void SignInFixture::clickSignIn()
{
    QTest::mouseClick(child<QPushButton>("signInButton"), Qt::LeftButton);
}

bool SignInFixture::waitForSignedInWindow(int timeoutMs)
{
    return QTest::qWaitFor(
        [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            for (QWidget *window : windows) {
                // Being a main window is not enough, because the one made by the constructor
                // exists, unshown, from the start.
                if (qobject_cast<ZinMainWindow *>(window) && window->isVisible())
                    return true;
            }
            return false;
        },
        timeoutMs);
}

QMessageBox *SignInFixture::waitForCertificatePrompt(int timeoutMs)
{
    QMessageBox *box = nullptr;
    QTest::qWaitFor(
        [&] {
            // Looked up afresh on each pass, as the dialog can be deleted while the loop runs.
            box = m_login ? m_login->findChild<QMessageBox *>(QStringLiteral("untrustedConnectionBox")) : nullptr;
            return box && box->isVisible();
        },
        timeoutMs);
    // After a time-out the box may exist without being visible; that counts as no prompt.
    return box && box->isVisible() ? box : nullptr;
}

QString SignInFixture::errorText() const
{
    const auto *label = child<QLabel>("errorLabel");
    // Text in a hidden label is not an error the user sees, so it is reported as empty.
    return label && label->isVisible() ? label->text() : QString();
}

bool SignInFixture::formShown() const
{
    return child<QStackedWidget>("stackedWidget")->currentIndex() == 0;
}

bool SignInFixture::signInEnabled() const
{
    return child<QPushButton>("signInButton")->isEnabled();
}

QString textOfModalBox(const std::function<void()> &action)
{
    QString text;
    // Queued before the action, since a modal box blocks it in a nested event loop, and that loop
    // fires this timer. The action must therefore run an event loop itself; if no box opens within
    // ten seconds, the text stays empty.
    QTimer::singleShot(0, [&text] {
        QTest::qWaitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; },
                        10000);
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            text = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    action();
    return text;
}
