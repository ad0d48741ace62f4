#pragma once

#include "tests/service/ChatService.h"
#include "tests/zindle/support/SessionFixture.h"
#include "zindle/qtwidget/ZinLogin.h"

#include <QPointer>
#include <QString>

#include <functional>

class QMessageBox;

// A sign-in dialog in a private settings file, pointed at the local chat service as the
// user's own server.
class SignInFixture
{
public:
    SignInFixture();
    ~SignInFixture();

    void useService(const ChatService &service);
    void type(const QString &email, const QString &password, bool rememberMe);
    void clickSignIn();
    // The window a loaded session was handed to, once it shows.
    bool waitForSignedInWindow(int timeoutMs = 20000);
    // The untrusted-connection prompt, once it shows.
    QMessageBox *waitForCertificatePrompt(int timeoutMs = 20000);
    QString errorText() const;
    bool formShown() const;
    bool signInEnabled() const;

    template <typename Widget>
    Widget *child(const char *name) const
    {
        return m_login->findChild<Widget *>(QLatin1String(name));
    }

    SessionEnvironment environment;
    QPointer<ZinLogin> m_login;
};

// Runs action while the next modal message box is open, closes it, and returns its text.
QString textOfModalBox(const std::function<void()> &action);
