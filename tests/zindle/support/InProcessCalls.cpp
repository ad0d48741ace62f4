#include "tests/zindle/support/InProcessCalls.h"

#include "tests/zindle/support/CameraPattern.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Settings.h"
#include "zindle/qtwidget/CallManager.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <vector>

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
    streams.listenTo(session->tolvioController());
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

void CallClient::measureStreams()
{
    streams.listenTo(session->tolvioController());
    if (callWindow())
        streams.measure(callWindow()->scope());
}

std::string CallClient::report() const
{
    return stateText() + "\n" + streams.text();
}

bool placeAndAnswer(CallClient &caller, CallClient &callee, const QString &calleeJid,
                    CallNotificationWindow::Result request, int timeoutMs, CallSteps &steps)
{
    const QDeadlineTimer deadline(timeoutMs);
    steps.listenTo(QStringLiteral("caller"), caller.session->tolvioController());
    steps.listenTo(QStringLiteral("callee"), callee.session->tolvioController());
    caller.calls->placeCall(calleeJid, request);
    steps.reached(QStringLiteral("caller placed the call"));
    if (!waitUntil([&] { return callee.window->callNotification(); }, int(deadline.remainingTime())))
        return false;
    steps.reached(QStringLiteral("callee rings"));
    callee.window->callNotification()->onNotificationResult(QVariant(int(request)));
    steps.reached(QStringLiteral("callee answered"));
    bool callerIn = false;
    bool calleeIn = false;
    return waitUntil(
        [&] {
            if (!callerIn && caller.inState(CallWindow::InCall)) {
                callerIn = true;
                steps.reached(QStringLiteral("caller in the call"));
            }
            if (!calleeIn && callee.inState(CallWindow::InCall)) {
                calleeIn = true;
                steps.reached(QStringLiteral("callee in the call"));
            }
            return callerIn && calleeIn;
        },
        int(deadline.remainingTime()));
}

QRect middleOf(CallWindow *window)
{
    return QRect(window->width() / 4, window->height() / 4, window->width() / 2, window->height() / 2);
}

bool showsPicture(CallWindow *window, const QRect &area)
{
    return CameraPattern::covers(window->grabWindow(), area);
}

bool showsPicture(CallWindow *window)
{
    return showsPicture(window, middleOf(window));
}

bool PicturesSeen::allOf(const QList<WindowArea> &areas)
{
    bool all = true;
    for (const WindowArea &area : areas) {
        const QPair<CallWindow *, QString> key(area.window, area.name);
        if (!m_seen.contains(key) && showsPicture(area.window, area.area))
            m_seen << key;
        all = all && m_seen.contains(key);
    }
    return all;
}

QStringList stillPictures(const QList<WindowArea> &areas, int changes, int timeoutMs)
{
    std::vector<CameraPattern::BarMoves> bars(std::size_t(areas.size()));
    QStringList still;
    waitUntil(
        [&] {
            still.clear();
            for (int i = 0; i < areas.size(); ++i)
                if (bars[std::size_t(i)].see(areas[i].window->grabWindow(), areas[i].area) < changes)
                    still << areas[i].name;
            return still.isEmpty();
        },
        timeoutMs);
    return still;
}

void keepScreenshot(CallWindow *window, const QString &name)
{
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(directory);
    window->grabWindow().save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
}
