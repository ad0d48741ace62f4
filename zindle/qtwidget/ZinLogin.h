// The sign-in window: e-mail and password, "Remember me", an animated page while a new
// ServerConnection signs in, its errors, the prompt for a server certificate that fails
// verification, the proxy dialog, and a hidden control (Alt+F12) choosing where the log goes.
// A loaded session goes to the companion main window and the dialog deletes itself.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSslError>

#include <memory>

class QLabel;
class ProxyConfigWidget;
class QuickWindowContainer;
class ServerConnection;
class ZinMainWindow;
struct LoginDialogForm;

class ZinLogin : public QDialog
{
    Q_OBJECT

public:
    explicit ZinLogin(ZinMainWindow *mainWindow);
    ~ZinLogin() override;

public slots:
    void onSignInReleased();
    void showErrorLabel(const QString &text = QString());
    void onConnectionStateChanged();
    void onLoginErrors(const QString &errorText);
    void debugLogEnabled();
    void loggingTypeChanged();
    void onLinkActivated(const QString &link);
    void saveProxySettings();
    void onSslErrors(const QList<QSslError> &errors, const QString &host, bool continuing);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initializeLogin();
    void showForm();
    void askAboutCertificate(ServerConnection *connection, const QList<QSslError> &errors, const QString &host);

    std::unique_ptr<LoginDialogForm> ui;
    QPointer<ZinMainWindow> mainWindow;
    // The session of the last sign-in attempt until it loads or is given up.
    QPointer<ServerConnection> connectionAttempt;
    QLabel *errorLabel = nullptr;
    QPointer<QuickWindowContainer> animationContainer;
    QPointer<ProxyConfigWidget> proxyWidget;
    QPointer<QDialog> proxyDialog;
    bool sslPromptOpen = false;
};
