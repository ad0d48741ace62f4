/*
 * Provides the network peers for the netio tests: an openssl echo server, tinyproxy and danted as
 * child processes, and a listening socket that never answers. The constructors prepare arguments
 * and configuration files; start() then launches the process and waits for the line that shows it
 * is ready. openssl picks its own port and prints it, while the proxies must be told one, which
 * another process may take before they bind it. ProxyUnderTest therefore picks the proxy for the
 * requested type and tries again with a new port when that happens.
 */
#include "tests/tlv_sdk/netio/LoopbackPeers.h"

#include "tests/support/TestCa.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &content)
{
    // The file is closed when it goes out of scope, so its content is flushed before a child
    // process opens it.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A listening loopback socket on a port the system picks; -1 on failure.
int listenOnLoopback(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and the system chooses one; getsockname() below reads
    // back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // When socket() itself failed there is no descriptor to close.
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    // The caller owns the descriptor and must close it. The port is written only on this path, so
    // after a failure it keeps the caller's value.
    return fd;
}

// Gives the "$6$salt$hash" form that a shadow file holds. The password goes in on standard input,
// ended by closing the channel, and trimmed() drops the newline that would otherwise split the
// shadow entry.
QByteArray sha512Crypt(const QString &password)
{
    QProcess openssl;
    openssl.start(QStringLiteral(OPENSSL_PROGRAM), {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")});
    openssl.write(password.toUtf8() + '\n');
    openssl.closeWriteChannel();
    openssl.waitForFinished(60000);
    return openssl.readAllStandardOutput().trimmed();
}

}  // namespace

// Returns 0 when no port could be had. The port is released before returning, so the caller has no
// claim on it.
quint16 freeLoopbackPort()
{
    quint16 port = 0;
    const int fd = listenOnLoopback(&port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// An unreadable file gives an empty string, the same as an empty file.
std::string readTextFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Port 0 in the -accept address lets openssl choose; start() learns the result from its output.
// The -rev option makes it send lines back reversed.
TlsEchoServer::TlsEchoServer(const TestCa &authority)
    : m_process(QStringLiteral(OPENSSL_PROGRAM),
                {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:0"),
                 QStringLiteral("-cert"), authority.serverCertificatePath(), QStringLiteral("-key"),
                 authority.serverKeyPath(), QStringLiteral("-rev")})
{
}

bool TlsEchoServer::start()
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("ACCEPT 127\\.0\\.0\\.1:(\\d+)")).match(m_process.start(QStringLiteral("ACCEPT")));
    m_port = match.hasMatch() ? match.captured(1).toUShort() : 0;
    return m_port != 0;
}

TinyProxy::TinyProxy(const QString &directory, const std::optional<ProxyCredentials> &credentials, quint16 port)
    : m_port(port)
{
    QByteArray config = "Port " + QByteArray::number(m_port) + "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 20\n";
    if (credentials)
        config += "BasicAuth " + credentials->username.toUtf8() + ' ' + credentials->password.toUtf8() + '\n';
    const QString configPath = directory + QStringLiteral("/tinyproxy.conf");
    // If the configuration cannot be written, m_process stays null, which start() reports as
    // failure. The -d option keeps tinyproxy in the foreground, so it remains the child being
    // watched.
    if (writeFile(configPath, config))
        m_process = std::make_unique<PeerProcess>(QStringLiteral("tinyproxy"),
                                                  QStringList{QStringLiteral("-d"), QStringLiteral("-c"), configPath});
}

bool TinyProxy::start()
{
    return m_process && !m_process->start(QStringLiteral("Starting main loop")).isEmpty();
}

DanteProxy::DanteProxy(const QString &directory, const std::optional<ProxyCredentials> &credentials, quint16 port)
    : m_port(port)
{
    const bool root = ::geteuid() == 0;
    QByteArray config = "logoutput: stderr\ninternal: 127.0.0.1 port = " + QByteArray::number(m_port)
        + "\nexternal: 127.0.0.1\nclientmethod: none\n";
    config += credentials ? "socksmethod: username\n" : "socksmethod: none\n";
    // As root danted switches to these users; as anyone else it stays who it is.
    if (root)
        config += "user.privileged: root\nuser.unprivileged: nobody\n";
    config += "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
              "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: connect }\n";
    const QString configPath = directory + QStringLiteral("/danted.conf");
    const QString pidPath = directory + QStringLiteral("/danted.pid");
    if (!writeFile(configPath, config))
        return;

    // An open proxy needs no password files, so danted runs directly, without the namespace set up
    // below.
    if (!credentials) {
        m_process = std::make_unique<PeerProcess>(
            QStringLiteral("danted"), QStringList{QStringLiteral("-f"), configPath, QStringLiteral("-N"), QStringLiteral("1"),
                                                  QStringLiteral("-p"), pidPath});
        return;
    }

    // danted checks user names against the system's password files: give it throw-away ones
    // in a mount namespace of its own (a user namespace too when not root).
    QFile systemPasswd(QStringLiteral("/etc/passwd"));
    if (!systemPasswd.open(QIODevice::ReadOnly))
        return;
    const QString passwdPath = directory + QStringLiteral("/passwd");
    const QString shadowPath = directory + QStringLiteral("/shadow");
    const QByteArray user = credentials->username.toUtf8();
    // The system's entries are kept, since names such as nobody must still resolve. User zin would
    // add "zin:x:64000:65534::/nonexistent:/usr/sbin/nologin", where x points to the shadow file
    // for the hash.
    if (!writeFile(passwdPath, systemPasswd.readAll() + user + ":x:64000:65534::/nonexistent:/usr/sbin/nologin\n")
        || !writeFile(shadowPath, user + ':' + sha512Crypt(credentials->password) + ":19000:0:99999:7:::\n"))
        return;
    // Private propagation keeps the bind mounts below from spreading back to the rest of the
    // system.
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private")};
    if (!root)
        arguments << QStringLiteral("-r");
    // The "sh" after the script becomes $0, so the four paths arrive as $1 to $4, and quoting
    // keeps paths with spaces whole. exec replaces the shell, so danted itself is the process
    // being managed.
    arguments << QStringLiteral("sh") << QStringLiteral("-c")
              << QStringLiteral("mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/shadow && "
                                "exec danted -f \"$3\" -N 1 -p \"$4\"")
              << QStringLiteral("sh") << passwdPath << shadowPath << configPath << pidPath;
    m_process = std::make_unique<PeerProcess>(QStringLiteral("unshare"), arguments);
}

bool DanteProxy::start()
{
    return m_process && !m_process->start(QStringLiteral(" running")).isEmpty();
}

::testing::AssertionResult ProxyUnderTest::start(const QString &directory, const std::string &type,
                                                 const std::optional<ProxyCredentials> &required, quint16 firstPort)
{
    constexpr int kPortsTried = 5;
    QString output;
    for (int attempt = 0; attempt < kPortsTried; ++attempt) {
        // With firstPort 8000 the first attempt uses 8000 and later ones a fresh free port; with 0
        // every attempt picks a free one.
        const quint16 port = attempt == 0 && firstPort != 0 ? firstPort : freeLoopbackPort();
        if (type == "socks") {
            m_dante = std::make_unique<DanteProxy>(directory, required, port);
            if (m_dante->start()) {
                m_port = port;
                return ::testing::AssertionSuccess();
            }
            // Copied now because the next attempt replaces the proxy object, and its log with it.
            output = m_dante->output();
        } else {
            m_tinyproxy = std::make_unique<TinyProxy>(directory, required, port);
            if (m_tinyproxy->start()) {
                m_port = port;
                return ::testing::AssertionSuccess();
            }
            output = m_tinyproxy->output();
        }
        // tinyproxy says no more than this when its port is taken; danted names the cause.
        if (!output.contains(QStringLiteral("Address already in use"))
            && !output.contains(QStringLiteral("Could not create listening sockets")))
            break;
    }
    return ::testing::AssertionFailure() << type << " proxy did not start: " << output.toStdString();
}

bool ProxyUnderTest::tunnelledTo(quint16 port) const
{
    // danted writes host and port joined by a dot. The newline here, like the space after the port
    // below, ends the number, so 443 does not match a tunnel to 4433.
    if (m_dante)
        return m_dante->output().contains(QStringLiteral("127.0.0.1.%1\n").arg(port));
    return m_tinyproxy && m_tinyproxy->output().contains(QStringLiteral("CONNECT 127.0.0.1:%1 ").arg(port));
}

SilentServer::SilentServer()
{
    // Nothing calls accept(): the system completes connections into the listen queue by itself, so
    // clients connect and then wait. On failure the port stays 0.
    m_socket = listenOnLoopback(&m_port);
}

SilentServer::~SilentServer()
{
    if (m_socket >= 0)
        ::close(m_socket);
}
