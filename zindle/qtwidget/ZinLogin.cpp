/*
 * Runs one sign-in attempt at a time and ends by handing the loaded ServerConnection to the main
 * window. onSignInReleased() stores the credentials, replaces an older attempt and shows the
 * animation page; the connection's signals then lead on to the main window, back to the form with
 * an error, or to the certificate question. While that question is open, sslPromptOpen stops
 * showForm() from changing the page. The connection slots find their connection through sender(),
 * so they are meant to be reached by its signals.
 */
#include "zindle/qtwidget/ZinLogin.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/Settings.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/LoginDialogForm.h"
#include "zindle/qtwidget/QuickWindowContainer.h"
#include "zindle/qtwidget/SingleInstance.h"
#include "zindle/qtwidget/UntrustedCertificateBox.h"
#include "zindle/qtwidget/ZinMainWindow.h"
#include "zindle/qtwidget/dialogs/ProxyConfigWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlEngine>
#include <QShortcut>
#include <QSslSocket>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Indexes into ui->stackedWidget. AnimationPage is right only while the form leaves one page there
// before initializeLogin() appends the animation.
enum Page { FormPage = 0, AnimationPage = 1 };

} // namespace

ZinLogin::ZinLogin(ZinMainWindow *mainWindow)
    : QDialog(nullptr)
    , ui(std::make_unique<LoginDialogForm>())
    , mainWindow(mainWindow)
{
    if (SingleInstance *instance = SingleInstance::current())
        instance->setActivationWindow(this);
    QApplication::setQuitOnLastWindowClosed(true);

    if (!QSslSocket::supportsSsl()) {
        QMessageBox::critical(this, tr("Installation Problem"), tr("SSL support was not found."), QMessageBox::Ok);
        QCoreApplication::exit(1);
    }

    ui->setupUi(this);
    setWindowTitle(tr("Zindle"));
    ui->debugWidget->hide();

    const Settings *settings = Settings::instance();
    ui->emailLineEdit->setText(settings->userName());
    ui->passwordLineEdit->setText(settings->password());
    // Ticked when a password is stored, so signing in again unchanged keeps it stored.
    ui->rememberMeCheck->setChecked(settings->hasPassword());

    animationContainer = new QuickWindowContainer;
    initializeLogin();

    setWindowIcon(Utils::appIcon());
    auto *shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F12), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &ZinLogin::debugLogEnabled);
}

ZinLogin::~ZinLogin()
{
    qDebug() << "deleting" << this;
    // The proxy dialog has no parent, so nothing else would delete it; a null QPointer makes this
    // a no-op.
    delete proxyDialog;
}

void ZinLogin::initializeLogin()
{
    qDebug() << "loading loginanimation";
    animationContainer->setSource(QUrl(QStringLiteral("qrc:/qml/LoginAnimation.qml")));
    qDebug() << "loaded loginanimation";
    qDebug() << "import path list" << animationContainer->engine()->importPathList();
    ui->stackedWidget->addWidget(animationContainer);
    connect(ui->signInButton, &QPushButton::released, this, &ZinLogin::onSignInReleased);
    connect(ui->signUpLabel, &QLabel::linkActivated, this, &ZinLogin::onLinkActivated);
}

void ZinLogin::onSignInReleased()
{
    const QString userName = ui->emailLineEdit->text();
    const QString password = ui->passwordLineEdit->text();
    if (userName.isEmpty() || password.isEmpty()) {
        QMessageBox::warning(this, tr("Sign in error"), tr("Username and password is required to sign in."),
                             QMessageBox::Ok);
        return;
    }

    Settings *settings = Settings::instance();
    settings->setUserName(userName);
    // Stored only while "Remember me" is ticked; an empty password removes the stored one.
    settings->setPassword(ui->rememberMeCheck->isChecked() ? password : QString());

    // A failed attempt keeps retrying on its own: the new one replaces it.
    if (connectionAttempt) {
        // deleteLater() leaves the old connection alive until the event loop runs; cutting its
        // signals first keeps a late state change or error from disturbing the new attempt.
        disconnect(connectionAttempt, nullptr, this, nullptr);
        connectionAttempt->deleteLater();
    }
    auto *connection = new ServerConnection;
    connectionAttempt = connection;
    // Connected before the credentials are handed over below, so no signal they cause is missed.
    connect(connection, &ServerConnection::connectionStateChanged, this, &ZinLogin::onConnectionStateChanged);
    connect(connection, &ServerConnection::loginError, this, &ZinLogin::onLoginErrors);
    connect(connection, &ServerConnection::sslErrors, this, &ZinLogin::onSslErrors);
    ui->signInButton->setEnabled(false);
    ui->stackedWidget->setCurrentIndex(AnimationPage);
    connection->setUser(userName);
    connection->setPassword(password);
}

void ZinLogin::showErrorLabel(const QString &text)
{
    // One label is created at the first error and reused. The setText() below clears an earlier
    // message, which is why callers that pass no text set theirs after this call.
    if (!errorLabel) {
        errorLabel = new QLabel(ui->loginWidget);
        errorLabel->setObjectName(QStringLiteral("errorLabel"));
        errorLabel->setWordWrap(true);
        errorLabel->setTextFormat(Qt::PlainText);
        QPalette palette = errorLabel->palette();
        palette.setColor(QPalette::All, QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, Qt::white);
        errorLabel->setPalette(palette);
        ui->mainLoginLayout->insertWidget(0, errorLabel);
    }
    errorLabel->show();
    errorLabel->setText(text);
}

void ZinLogin::showForm()
{
    ui->signInButton->setEnabled(true);
    // While the certificate question is open the page stays as it is, so an error reported
    // meanwhile does not switch it under the box.
    if (!sslPromptOpen)
        ui->stackedWidget->setCurrentIndex(FormPage);
    show();
}

void ZinLogin::onConnectionStateChanged()
{
    auto *connection = qobject_cast<ServerConnection *>(sender());
    if (!connection)
        return;
    switch (connection->connectionState()) {
    case ServerConnection::LoadedState:
        // Cut off first, so that later states of the running session no longer reach this dialog.
        // The destructor does not delete the connection, so the session outlives the window that
        // started it.
        disconnect(connection, nullptr, this, nullptr);
        qDebug() << "signed in, showing the main window";
        if (SingleInstance *instance = SingleInstance::current())
            instance->setActivationWindow(mainWindow);
        mainWindow->setServerConnection(connection);
        deleteLater();
        break;
    // The connection is kept and stays connected to this dialog: it may still reach LoadedState,
    // and a new sign-in replaces it.
    case ServerConnection::ErrorState:
        showErrorLabel();
        errorLabel->setText(tr("An error has occurred. Try again later."));
        showForm();
        break;
    default:
        break;
    }
}

void ZinLogin::onLoginErrors(const QString &errorText)
{
    qDebug() << "Login error" << errorText;
    // Unlike ErrorState, a login error ends the attempt. Deletion is deferred because the
    // connection is the sender whose signal is being handled.
    if (QObject *connection = sender())
        connection->deleteLater();
    showErrorLabel();
    errorLabel->setText(errorText);
    showForm();
}

void ZinLogin::onSslErrors(const QList<QSslError> &errors, const QString &host, bool continuing)
{
    for (const QSslError &error : errors) {
        const QSslCertificate certificate = error.certificate();
        qDebug() << error.errorString() << error;
        qDebug() << certificate.digest(QCryptographicHash::Sha1).toHex()
                 << certificate.subjectInfo(QSslCertificate::Organization) << certificate.expiryDate()
                 << certificate.issuerInfo(QSslCertificate::Organization) << certificate.isNull();
    }
    QPointer<ServerConnection> connection = qobject_cast<ServerConnection *>(sender());
    // The failure takes its course for the service's own servers.
    if (!UntrustedCertificateBox::mayAskAbout(host))
        return;
    if (!connection || continuing)
        return;
    askAboutCertificate(connection, errors, host);
}

void ZinLogin::askAboutCertificate(ServerConnection *connection, const QList<QSslError> &errors, const QString &host)
{
    sslPromptOpen = true;
    auto *box = new UntrustedCertificateBox(errors, host, this);
    QPushButton *acceptButton = box->acceptButton();

    // The answer can come long after the question; the QPointer is null by then if the connection
    // was deleted, and the handler must not touch it.
    QPointer<ServerConnection> guarded = connection;
    connect(box, &QMessageBox::buttonClicked, this, [this, guarded, acceptButton](QAbstractButton *button) {
        sslPromptOpen = false;
        if (!guarded)
            return;
        if (button == acceptButton) {
            guarded->reconnect();
            return;
        }
        qDebug() << "deleting connection" << guarded->objectName() << guarded->metaObject()->className();
        guarded->deleteLater();
        ui->stackedWidget->setCurrentIndex(FormPage);
        ui->signInButton->setEnabled(true);
    });
    // open() returns at once, so the answer arrives only through the handler above, never as a
    // return value.
    box->open();
}

void ZinLogin::onLinkActivated(const QString &link)
{
    if (link != QLatin1String("zindle://configureproxy")) {
        Utils::launchUrlString(link);
        return;
    }
    if (proxyDialog)
        return;
    proxyDialog = new QDialog;
    proxyDialog->setObjectName(QStringLiteral("proxyDialog"));
    auto *layout = new QVBoxLayout(proxyDialog);
    proxyWidget = new ProxyConfigWidget;
    layout->addWidget(proxyWidget);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, proxyDialog);
    layout->addWidget(buttons);
    // Cancel deletes the dialog without calling saveSettings().
    connect(buttons, &QDialogButtonBox::rejected, proxyDialog, &QObject::deleteLater);
    connect(buttons, &QDialogButtonBox::accepted, this, &ZinLogin::saveProxySettings);
    proxyDialog->show();
}

void ZinLogin::saveProxySettings()
{
    if (!proxyDialog || !proxyWidget)
        return;
    proxyWidget->saveSettings();
    // The layout made proxyWidget a child of the dialog, so it goes too and both pointers become
    // null.
    proxyDialog->deleteLater();
}

void ZinLogin::debugLogEnabled()
{
    qDebug() << Q_FUNC_INFO;
    ui->mainLoginLayout->insertWidget(0, ui->debugWidget);
    // Shows where the log goes now, also when the command line chose it.
    ui->loggingComboBox->setCurrentIndex(Utils::logOptions().destination);
    ui->debugWidget->show();
    // activated answers only the user's choice, not the setCurrentIndex() above, and the unique
    // connection keeps repeated Alt+F12 from connecting the slot twice.
    connect(ui->loggingComboBox, QOverload<int>::of(&QComboBox::activated), this, &ZinLogin::loggingTypeChanged,
            Qt::UniqueConnection);
}

void ZinLogin::loggingTypeChanged()
{
    LogOptions &options = Utils::logOptions();
    const int index = ui->loggingComboBox->currentIndex();
    // The combo box index is the destination value itself, so the order of its items must follow
    // LogOptions.
    options.destination = index;
    if (index == LogOptions::AboutBuffer)
        Utils::logBuffer().reserve(LogOptions::aboutBufferReserve);
    qDebug() << "switched to" << index << options.destination << options.stream.get();
}

void ZinLogin::closeEvent(QCloseEvent *event)
{
    // The animation goes at close, ahead of the dialog; closing once more deletes a null pointer,
    // which does nothing.
    delete animationContainer;
    QDialog::closeEvent(event);
}
