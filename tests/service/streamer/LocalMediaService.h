#pragma once

#include "tests/support/GuardedProcess.h"
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

// The local media service (streamer.py) for one test: started on a free loopback port with the
// given certificate, stopped when the object goes away. Commands go to its stdin; what it
// reports comes back line by line.
class LocalMediaService
{
public:
    static constexpr std::int64_t kAppId = 1;

    LocalMediaService(const QString &directory, const QString &certificatePath, const QString &keyPath);
    ~LocalMediaService();

    LocalMediaService(const LocalMediaService &) = delete;
    LocalMediaService &operator=(const LocalMediaService &) = delete;

    // Before start: runs the service through `launcher` (e.g. "ip netns exec NAME") on `host`.
    void runInside(const QStringList &launcher, const QString &host);
    // Before start: the service starts the DTLS handshake of every media link, and says so.
    void takeActiveDtlsRole() { m_arguments << QStringLiteral("--setup-role") << QStringLiteral("active"); }
    bool start();
    // Ends the service and with it every link; also done when the object goes away.
    void stop();
    quint16 port() const { return m_port; }
    // The UDP port of the media endpoint on the same host.
    quint16 mediaPort() const { return m_mediaPort; }
    // The call-signing secret the service checks against.
    const std::string &secret() const { return m_secret; }

    // Sends one JSON command and waits for its answer; the count it reports, or -1 on failure.
    int command(const QString &json);
    // Waits until a reported line starts with `prefix`; consumes the lines up to it.
    bool waitForLine(const QString &prefix);
    // Everything the service printed so far.
    QString output() const { return m_output; }
    // Takes in what the service printed meanwhile, without waiting: one whose output nobody
    // reads for a long call blocks once the pipe is full.
    void readAvailable();

private:
    bool readLine(QString &line);

    GuardedProcess m_process;
    QString m_directory;
    QStringList m_arguments;
    QStringList m_launcher;
    QString m_output;
    QStringList m_pending;
    std::string m_secret;
    quint16 m_port = 0;
    quint16 m_mediaPort = 0;
};

// Hex HMAC-SHA256 of the signed text of call credentials (docs/call-credentials.md).
std::string signCallCredentials(const std::string &secret, std::int64_t appId, const std::string &scopeId,
                                std::int64_t userId, std::int64_t expires, const std::string &salt);
// Lower-case hex HMAC-SHA256 of the text with the secret.
std::string hmacSha256Hex(const std::string &secret, const std::string &text);

// Certificates signed by a trusted authority that a client must still refuse; see cert_variants.py.
bool makeCertificateVariants(const QString &directory, const QString &caCertificatePath, const QString &caKeyPath);
