// zindle: the chat client.
#include "zindle/breakpad-qt/GlobalHandler.h"
#include "zindle/canberra/SoundServer.h"
#include "zindle/common/BuildLocations.h"
#include "zindle/common/ExtraAuthority.h"
#include "zindle/common/LogHandler.h"
#include "zindle/common/OnlineStatus.h"
#include "zindle/common/Settings.h"
#include "zindle/common/SoftwareRendering.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/CommandLine.h"
#include "zindle/qtwidget/FontRule.h"
#include "zindle/qtwidget/SessionEnd.h"
#include "zindle/qtwidget/SingleInstance.h"
#include "zindle/qtwidget/TrustedAuthorities.h"
#include "zindle/qtwidget/VersionReport.h"
#include "zindle/qtwidget/ZinLogin.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimer>

namespace {

// The message a second start sends to the running instance, and how long it waits for the answer.
const QString handOverMessage = QStringLiteral("what's up");
constexpr int handOverTimeoutMs = 5000;

// Plug-ins beside the program come first; the toolkit's own directories stay after them.
void addProgramPluginPaths(const char *programPath)
{
    const QString directory = QFileInfo(QFile::decodeName(programPath)).absolutePath();
    QCoreApplication::addLibraryPath(directory + QStringLiteral("/plugins"));
    QCoreApplication::addLibraryPath(directory);
}

int answerInformation(CommandLine::Information information)
{
    QTextStream out(stdout);
    switch (information) {
    case CommandLine::Information::Help:
        out << CommandLine::usageText();
        return 0;
    case CommandLine::Information::Version:
        return VersionReport::run(QCoreApplication::applicationVersion());
    case CommandLine::Information::Humans: {
        QFile humans(QStringLiteral(":/web/humans.txt"));
        humans.open(QIODevice::ReadOnly);
        out << humans.readAll();
        return 0;
    }
    case CommandLine::Information::None:
        break;
    }
    return 0;
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The informational options need neither a display nor the running instance.
int answerWithoutDisplay(int argc, char *argv[], CommandLine::Information information)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZINDLE_VERSION));
    return answerInformation(information);
}

// The X11 platform, the default, cannot start without a display: say so instead of Qt's abort.
bool displayMissing()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return (platform.isEmpty() || platform.startsWith("xcb")) && qEnvironmentVariableIsEmpty("DISPLAY");
}

void installCrashHandler()
{
    BreakpadQt::GlobalHandler *handler = BreakpadQt::GlobalHandler::instance();
    // Dumps hold process memory: kept in the user's own cache, not the shared temporary directory.
    handler->setDumpPath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/dumps"));
    handler->setReporter(QString::fromUtf8(BuildLocations::crashReporter()));
}

void trustAuthorities()
{
    const QList<QSslCertificate> authorities = TrustedAuthorities::load(
        TrustedAuthorities::systemBundlePath(), QStringLiteral(":/certs"), extraAuthorityPath());
    Utils::knownCaDigests() = TrustedAuthorities::digests(authorities);
    TrustedAuthorities::install(authorities);
}

// A hidden main window and the sign-in dialog that hands it the session.
ZinLogin *createSignIn()
{
    return new ZinLogin(new ZinMainWindow);
}

void createInitialWidgets()
{
    ZinLogin *login = createSignIn();
    const Settings *settings = Settings::instance();
    if (!settings->password().isEmpty() && !settings->userName().isEmpty())
        login->onSignInReleased();
    login->show();
    qDebug() << "created widgets";
}

void signInAgain(bool passwordChanged)
{
    ZinLogin *login = createSignIn();
    if (passwordChanged)
        login->showErrorLabel(QCoreApplication::translate("ZinLogin", "Password was changed. Please sign in."));
    login->show();
}

// Windows without a parent (the sign-in dialog, say) are not deleted with the application:
// deleted here, they take their QML engines along.
void deleteRemainingWindows()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (!widget->parentWidget())
            windows << widget;
    for (const QPointer<QWidget> &window : qAsConst(windows))
        delete window.data();
}

} // namespace

int main(int argc, char *argv[])
{
    Utils::initialize();
    const CommandLine commandLine = CommandLine::parse(argumentsOf(argc, argv));
    if (commandLine.information != CommandLine::Information::None)
        return answerWithoutDisplay(argc, argv, commandLine.information);
    if (displayMissing()) {
        QTextStream(stderr) << "zindle: no display to open a window on (DISPLAY is not set). "
                               "Start it in a desktop session, or under xvfb-run.\n";
        return 1;
    }
    addProgramPluginPaths(argv[0]);
    // Before the toolkit starts its threads: both calls change the environment.
    SoundServer::pin();
    OnlineStatus::stopInterfacePolls();
    SoftwareRendering::choose();

    QApplication app(argc, argv);
    // Installed once the application exists, so that the toolkit's own start-up failures reach
    // standard error.
    qInstallMessageHandler(logMessageHandler);
    SingleInstance instance;
    if (instance.socketPathTooLong()) {
        // Running on, this client could not be found by a later start, which would run as a second one.
        QTextStream(stderr) << "zindle: the single-instance socket path is too long ("
                            << QFile::encodeName(instance.socketPath()).size() << " bytes, at most "
                            << SingleInstance::maximumSocketPathLength() << "): " << instance.socketPath()
                            << ". Set XDG_RUNTIME_DIR to a shorter folder.\n";
        return 1;
    }
    if (instance.isRunning() && !commandLine.detach)
        return instance.sendMessage(handOverMessage, handOverTimeoutMs) ? 0 : 1;

    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    QApplication::setOrganizationDomain(QStringLiteral("zindle.example"));
    QApplication::setApplicationName(QStringLiteral("Zindle"));
    QApplication::setApplicationVersion(QStringLiteral(ZINDLE_VERSION));
    Utils::initIcons();
    QApplication::setWindowIcon(Utils::appIcon());

    commandLine.applyTo(Utils::logOptions(), Utils::logBuffer());
    Utils::showFpsCounters() = commandLine.showFps;
    qDebug() << "available styles" << QStyleFactory::keys();

    installCrashHandler();
    FontRule::apply(Settings::instance()->font());
    trustAuthorities();
    const SessionEnd sessionEnd;
    ZinMainWindow::loadStyleSheet();
    ZinMainWindow::setSignInStarter(signInAgain);

    QTimer::singleShot(0, &app, createInitialWidgets);
    const int result = QApplication::exec();
    deleteRemainingWindows();
    qDebug() << "exiting with" << result;
    return result;
}
