#include "tests/zindle/support/CallServices.h"

#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Settings.h"
#include "zindle/qtwidget/CallManager.h"
#include "zindle/qtwidget/ZinMainWindow.h"

#include <QFile>
#include <QUrl>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

CallServices::CallServices()
    : m_authority(m_directory.path(), QStringLiteral("streamer")),
      m_media(m_directory.path(), m_authority.serverCertificatePath(), m_authority.serverKeyPath())
{
}

CallServices::~CallServices()
{
    qunsetenv("ZINDLE_EXTRA_CA");
}

QString CallServices::authoritiesPath() const
{
    return m_directory.filePath(QStringLiteral("authorities.pem"));
}

QString CallServices::start()
{
    if (!m_authority.isValid())
        return QStringLiteral("no test authority");
    // The media service first: the chat service's resolver names it.
    if (!m_media.start())
        return m_media.output();
    ChatService::Options options;
    options.streamer = QStringLiteral("127.0.0.1:%1").arg(m_media.port());
    options.secretFile = m_directory.filePath(QStringLiteral("call-signing-secret"));
    if (!m_chat.start(options))
        return m_chat.errorText();
    m_environment.setServicePort(m_chat.port());
    m_environment.trustOnly(m_chat.caCertificates());

    // The engines trust the resolver's web host and the streamer, as the client's own TLS does.
    QFile file(authoritiesPath());
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + authoritiesPath();
    file.write(readAll(m_chat.caCertificatePath()) + readAll(m_authority.caCertificatePath()));
    file.close();
    qputenv("ZINDLE_EXTRA_CA", QFile::encodeName(authoritiesPath()));
    Settings::instance()->setValue(QStringLiteral("mediaResolverHost"), QUrl(m_chat.resolverUrl()).authority());
    return {};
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
