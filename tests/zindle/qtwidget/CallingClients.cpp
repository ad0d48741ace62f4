/*
 * Brings up what a call between clients of one process needs and signs the clients in. start()
 * runs the media service, then the chat service that points to it, and makes the process trust
 * both; signIn() can then give each client a session and a main window whose call flow uses it.
 * The environment variable and the setting written by start() are shared by the whole process, so
 * all clients use the same services. The free functions examine and save the picture of a call
 * window.
 */
#include "tests/zindle/qtwidget/CallingClients.h"

#include "zindle/common/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

std::string CallingClient::stateText() const
{
    return callWindow() ? callWindow()->state().toStdString() : std::string("no window");
}

// Members are initialised in the order the class declares them: the directory has to exist before
// the authority writes there, and the media service takes its certificate paths from the
// authority.
CallServices::CallServices()
    : m_authority(m_directory.path(), QStringLiteral("streamer")),
      m_media(m_directory.path(), m_authority.serverCertificatePath(), m_authority.serverKeyPath())
{
}

CallServices::~CallServices()
{
    qunsetenv("ZINDLE_EXTRA_CA");
}

::testing::AssertionResult CallServices::start()
{
    if (!m_authority.isValid())
        return ::testing::AssertionFailure() << "no streamer certificate";
    if (!m_media.start())
        return ::testing::AssertionFailure() << m_media.output().toStdString();
    ChatService::Options options;
    // The port is known only once the media service runs, so it has to start before the chat
    // service.
    options.streamer = QStringLiteral("127.0.0.1:%1").arg(m_media.port());
    options.secretFile = m_directory.filePath(QStringLiteral("call-signing-secret"));
    if (!m_chat.start(options))
        return ::testing::AssertionFailure() << m_chat.errorText().toStdString();
    m_environment.setServicePort(m_chat.port());
    m_environment.trustOnly(m_chat.caCertificates());

    // One file with both authorities, because the variable names a single bundle while the
    // resolver's host and the streamer have different issuers.
    const QString bundle = m_directory.filePath(QStringLiteral("authorities.pem"));
    QFile file(bundle);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(readAll(m_chat.caCertificatePath()) + readAll(m_authority.caCertificatePath())) <= 0)
        return ::testing::AssertionFailure() << "cannot write " << bundle.toStdString();
    // Flushes the bundle to disk before its path is given out.
    file.close();
    qputenv("ZINDLE_EXTRA_CA", QFile::encodeName(bundle));
    Settings::instance()->setValue(QStringLiteral("mediaResolverHost"), QUrl(m_chat.resolverUrl()).authority());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CallServices::signIn(CallingClient &client, const QString &email, const QString &password)
{
    client.session = SessionEnvironment::makeSession();
    if (!signInAndLoad(*client.session, email, password))
        return ::testing::AssertionFailure() << email.toStdString() << " did not sign in";
    client.window = new ZinMainWindow();
    client.calls = client.window->findChild<CallManager *>();
    if (!client.calls)
        return ::testing::AssertionFailure() << "the main window has no call flow";
    // The window hands the session to its call flow and forwards the peer's call signals.
    client.window->setServerConnection(client.session.get());
    return ::testing::AssertionSuccess();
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
    // Fewer than a tenth of the samples may be background: of 1000, 99 pass and 100 do not. An
    // empty grab gives 0 < 0 and counts as no picture.
    return background * 10 < samples;
}

void keepScreenshot(CallWindow *window, const QString &name)
{
    const QString directory = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // Saving an image does not create missing directories.
    QDir().mkpath(directory);
    window->grabWindow().save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
}
