#include "tests/zindle/support/InProcessCalls.h"

#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Settings.h"
#include "zindle/qtwidget/CallManager.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

InProcessCallServices::~InProcessCallServices()
{
    qunsetenv("ZINDLE_EXTRA_CA");
}

QString InProcessCallServices::start()
{
    const QString failure = CallServices::start();
    if (!failure.isEmpty())
        return failure;
    m_environment.setServicePort(chat().port());
    m_environment.trustOnly(chat().caCertificates());
    qputenv("ZINDLE_EXTRA_CA", QFile::encodeName(authorityFile()));
    Settings::instance()->setValue(QStringLiteral("mediaResolverHost"), resolverHost());
    return QString();
}

CallClient::~CallClient()
{
    delete window;
}

bool CallClient::signIn(const QString &email, const QString &password)
{
    session = SessionEnvironment::makeSession();
    if (!signInAndLoad(*session, email, password))
        return false;
    window = new ZinMainWindow();
    calls = window->findChild<CallManager *>();
    // As after a sign-in: the window hands the session to its call flow and forwards the peer's
    // call signals.
    window->setServerConnection(session.get());
    return calls != nullptr;
}

CallWindow *CallClient::callWindow() const
{
    return calls->callWindow();
}

bool CallClient::inState(CallWindow::CallState state) const
{
    return callWindow() && callWindow()->callState() == state;
}

std::string CallClient::stateText() const
{
    return callWindow() ? callWindow()->state().toStdString() : std::string("no window");
}

bool placeAndAnswer(CallClient &caller, CallClient &callee, const QString &calleeJid,
                    CallNotificationWindow::Result request, int timeoutMs)
{
    caller.calls->placeCall(calleeJid, request);
    if (!waitUntil([&] { return callee.window->callNotification(); }, timeoutMs))
        return false;
    callee.window->callNotification()->onNotificationResult(QVariant(int(request)));
    return waitUntil([&] { return caller.inState(CallWindow::InCall) && callee.inState(CallWindow::InCall); },
                     timeoutMs);
}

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

void keepScreenshot(CallWindow *window, const QString &name)
{
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(directory);
    window->grabWindow().save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
}
