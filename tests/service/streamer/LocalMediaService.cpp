/*
 * Drives a Python media server through its pipes: commands are written to its input, and its
 * reports are read line by line by readLine, which also logs them. start reads until the server
 * names its port; command and waitForLine read later lines from the same stream. Reports that
 * arrive while command waits for its answer are queued in m_pending, where waitForLine looks
 * first, so they are not lost. Free functions beside the class compute the call signatures and run
 * the script that makes the certificate variants.
 */
#include "tests/service/streamer/LocalMediaService.h"

#include "tests/support/TestPaths.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdio>

namespace {

// Generous, as for the chat service: a machine running many tests at once may take tens of
// seconds to start Python and generate the classes.
constexpr int kWaitMs = 120000;

QString streamerFile(const char *name)
{
    return QString::fromStdString(test_paths::source(std::string("tests/service/streamer/") + name));
}

std::string randomHex(std::size_t bytes)
{
    std::string buffer(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(buffer.data()), static_cast<int>(bytes));
    std::string hex;
    // Two hex digits and the terminating null that snprintf writes.
    char pair[3];
    for (unsigned char byte : buffer) {
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        hex += pair;
    }
    return hex;
}

}  // namespace

LocalMediaService::LocalMediaService(const QString &directory, const QString &certificatePath, const QString &keyPath)
    : m_directory(directory), m_secret(randomHex(32))
{
    const QString secretPath = directory + QStringLiteral("/call-signing-secret");
    QFile secretFile(secretPath);
    if (secretFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Narrowed to the owner while the file is still empty, so the secret is never in a file
        // others may read. The file is closed when the constructor returns, so the secret is on
        // disk before start can run.
        secretFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        secretFile.write(QByteArray::fromStdString(m_secret + "\n"));
    }
    m_arguments = QStringList{streamerFile("streamer.py"), QStringLiteral("--cert"), certificatePath,
                   QStringLiteral("--key"), keyPath, QStringLiteral("--secret-file"), secretPath,
                   QStringLiteral("--app-id"), QString::number(kAppId)};
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

LocalMediaService::~LocalMediaService()
{
    stop();
}

void LocalMediaService::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // End of input gives the server the chance to finish by itself; it is killed only if it still
    // runs after five seconds.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void LocalMediaService::runInside(const QStringList &launcher, const QString &host)
{
    m_launcher = launcher;
    m_arguments << QStringLiteral("--host") << host;
}

bool LocalMediaService::start()
{
    if (m_launcher.isEmpty())
        m_process.start(QStringLiteral(PYTHON3), m_arguments);
    else
        m_process.start(m_launcher.first(), m_launcher.mid(1) + QStringList{QStringLiteral(PYTHON3)} + m_arguments);
    if (!m_process.waitForStarted(kWaitMs))
        return false;
    QString line;
    while (readLine(line)) {
        // Has to be printed before the "listening" line, where this loop ends. The port is what
        // follows the last colon, so an address with colons of its own does no harm.
        if (line.startsWith(QStringLiteral("media ")))
            m_mediaPort = line.section(QLatin1Char(':'), -1).toUShort();
        if (line.startsWith(QStringLiteral("listening "))) {
            m_port = line.section(QLatin1Char(':'), -1).toUShort();
            return m_port != 0;
        }
    }
    return false;
}

bool LocalMediaService::readLine(QString &line)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // Tested before the process state, so whole lines left by a server that has ended are still
    // returned. The deadline is for one line; a caller that loops gets a new one for each.
    while (!m_process.canReadLine()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_process.state() == QProcess::NotRunning)
            return false;
        m_process.waitForReadyRead(static_cast<int>(left.count()));
    }
    line = QString::fromUtf8(m_process.readLine()).trimmed();
    m_output += line + QLatin1Char('\n');
    return true;
}

void LocalMediaService::readAvailable()
{
    // Even a wait of 0 lets QProcess move what is in the pipe into its buffer, without an event
    // loop. The lines go to m_output only, not to m_pending, so waitForLine will not find them
    // afterwards.
    m_process.waitForReadyRead(0);
    while (m_process.canReadLine())
        m_output += QString::fromUtf8(m_process.readLine()).trimmed() + QLatin1Char('\n');
}

// An answer "ok 3" returns 3. An "error" answer, a timeout and a server that has ended all return
// -1.
int LocalMediaService::command(const QString &json)
{
    m_process.write(json.toUtf8() + '\n');
    QString line;
    while (readLine(line)) {
        if (line.startsWith(QStringLiteral("ok ")))
            return line.section(QLatin1Char(' '), -1).toInt();
        if (line.startsWith(QStringLiteral("error ")))
            return -1;
        m_pending << line;
    }
    return -1;
}

bool LocalMediaService::waitForLine(const QString &prefix)
{
    // Lines that do not match are dropped here and below, so reports must be awaited in the order
    // they are printed.
    while (!m_pending.isEmpty()) {
        if (m_pending.takeFirst().startsWith(prefix))
            return true;
    }
    QString line;
    while (readLine(line)) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

std::string signCallCredentials(const std::string &secret, std::int64_t appId, const std::string &scopeId,
                                std::int64_t userId, std::int64_t expires, const std::string &salt)
{
    // The fields are joined by line breaks with none at the end: app 1, scope "s", user 7, expiry
    // 100 and salt "x" sign "v1\n1\ns\n7\n100\nx".
    return hmacSha256Hex(secret, "v1\n" + std::to_string(appId) + "\n" + scopeId + "\n" + std::to_string(userId) + "\n"
                                     + std::to_string(expires) + "\n" + salt);
}

std::string hmacSha256Hex(const std::string &secret, const std::string &text)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char *>(text.data()),
         text.size(), digest.data(), &length);
    std::string hex;
    char pair[3];
    // Runs to the length HMAC reported, 32 bytes for SHA-256 and so 64 digits; the array has room
    // for the largest digest.
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

bool makeCertificateVariants(const QString &directory, const QString &caCertificatePath, const QString &caKeyPath)
{
    QProcess process;
    process.start(QStringLiteral(PYTHON3),
                  {streamerFile("cert_variants.py"), directory, caCertificatePath, caKeyPath});
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
