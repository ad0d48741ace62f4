/*
 * Runs a start script that leaves a server behind in the background, and turns the key=value lines
 * it prints into the port, domain, certificates and other values the accessors hand out. Both ways
 * of starting end a running service first and then share runStartScript; they differ in whether
 * the directory is new or kept. A port of 0 means not running, which is what stop and a failed
 * start leave behind.
 */
#include "tests/service/ChatService.h"

#include "tests/support/GuardedProcess.h"
#include "tests/support/ProcessGuard.h"
#include "tests/support/TestPaths.h"

namespace {
// Generous: key generation and the server start are slow on a loaded machine.
const int scriptTimeoutMs = 180000;
}

ChatService::~ChatService()
{
    stop();
}

QString ChatService::serviceDirectory()
{
    return QString::fromStdString(test_paths::source("tests/service"));
}

bool ChatService::start(const Options &options)
{
    // Must come before the directory is replaced: stop-service needs the old path, and the
    // assignment below deletes that directory.
    stop();
    m_base = std::make_unique<QTemporaryDir>();
    m_options = options;
    return runStartScript();
}

bool ChatService::startAgain()
{
    if (!m_base)
        return start(m_options);
    stop();
    return runStartScript();
}

bool ChatService::runStartScript()
{
    QStringList arguments{m_base->path()};
    if (m_options.testControl)
        arguments << QStringLiteral("--test-control");
    if (!m_options.directoryFile.isEmpty())
        arguments << QStringLiteral("--directory") << m_options.directoryFile;
    if (m_options.selfSigned)
        arguments << QStringLiteral("--self-signed");
    if (m_options.stanzaLimit > 0)
        arguments << QStringLiteral("--stanza-limit") << QString::number(m_options.stanzaLimit);
    if (!m_options.streamer.isEmpty())
        arguments << QStringLiteral("--streamer") << m_options.streamer;
    if (!m_options.auxEndpoint.isEmpty())
        arguments << QStringLiteral("--aux-endpoint") << m_options.auxEndpoint;
    if (!m_options.turnServersFile.isEmpty())
        arguments << QStringLiteral("--turn-servers") << m_options.turnServersFile;
    if (!m_options.secretFile.isEmpty())
        arguments << QStringLiteral("--secret-file") << m_options.secretFile;

    GuardedProcess script;
    script.start(serviceDirectory() + QStringLiteral("/start-service"), arguments);
    // Taken before the wait, because processId is 0 again once the script has ended, while the
    // server it left stays in this group.
    m_group = script.processId();
    if (!script.waitForFinished(scriptTimeoutMs) || script.exitStatus() != QProcess::NormalExit
        || script.exitCode() != 0) {
        m_errorText = QString::fromUtf8(script.readAllStandardError());
        stop();
        return false;
    }

    QString caPath;
    const auto lines = QString::fromUtf8(script.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const QString value = line.section(QLatin1Char('='), 1);
        m_values.insert(key, value);
        if (key == QLatin1String("port"))
            m_port = value.toUShort();
        else if (key == QLatin1String("ca"))
            caPath = value;
        else if (key == QLatin1String("domain"))
            m_domain = value;
        else if (key == QLatin1String("web-host"))
            m_webHost = value;
    }
    m_caPath = caPath;
    m_caCertificates = QSslCertificate::fromPath(caPath);
    // toUShort gives 0 for a missing number or one above 65535, so a bad port line ends here too.
    if (m_port == 0 || m_caCertificates.isEmpty()) {
        m_errorText = QStringLiteral("start-service gave no port or CA");
        stop();
        return false;
    }
    return true;
}

void ChatService::stop()
{
    if (!m_base)
        return;
    QProcess::execute(serviceDirectory() + QStringLiteral("/stop-service"), {m_base->path()});
    // Comes after stop-service has run, since a group with processes left in it stays guarded.
    process_guard::releaseGroup(static_cast<pid_t>(m_group));
    m_group = 0;
    m_port = 0;
}

QXmppConfiguration ChatService::clientConfiguration(const QString &email, const QString &password) const
{
    QXmppConfiguration config;
    // The loopback address is set apart from the domain, so the domain needs no name lookup.
    config.setHost(QStringLiteral("127.0.0.1"));
    config.setPort(m_port);
    config.setDomain(m_domain);
    config.setUser(email);
    config.setPassword(password);
    config.setResource(QStringLiteral("test"));
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setCaCertificates(m_caCertificates);
    config.setAutoReconnectionEnabled(false);
    config.setKeepAliveInterval(30);
    return config;
}
