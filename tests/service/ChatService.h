#pragma once

#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>
#include <QXmppConfiguration.h>

#include <memory>

// A private chat service (Prosody with our modules) on a free loopback port, run from a
// throw-away directory as the current user through start-service / stop-service.
class ChatService
{
public:
    struct Options {
        bool testControl = true;   // accept the test-control IQ
        QString directoryFile;     // accounts and rooms; empty: the service's directory.json
        bool selfSigned = false;   // a server certificate signed by itself; caCertificates() holds it
        int stanzaLimit = 0;       // largest stanza a client may send, in bytes; 0: the default
        // What the streamer resolver answers: the streamer and auxiliary endpoint ("host:port"),
        // and a file with the JSON array of TURN servers; empty: the script's defaults.
        QString streamer;
        QString auxEndpoint;
        QString turnServersFile;
        // The call-signing secret's file (a media service's, to share it); empty: one of this instance.
        QString secretFile;
    };

    ChatService() = default;
    ~ChatService();
    ChatService(const ChatService &) = delete;
    ChatService &operator=(const ChatService &) = delete;

    // Starts in a new directory.
    bool start(const Options &options);
    bool start() { return start(Options()); }
    // Starts the stopped service again in its directory, with the data it kept (a new
    // authority and port, as a restart of the local service has).
    bool startAgain();
    // The directory stays until the next start or the destructor.
    void stop();

    bool isRunning() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString domain() const { return m_domain; }
    // The service's own web host (localhost:<HTTPS port>), whose pages use its certificate.
    QString webHost() const { return m_webHost; }
    QString errorText() const { return m_errorText; }
    QList<QSslCertificate> caCertificates() const { return m_caCertificates; }
    QString caCertificatePath() const { return m_caPath; }
    // The web host's streamer resolver and events tracking endpoint (https URLs), the file the
    // accepted event uploads are appended to, and the call-signing secret both check against.
    QString resolverUrl() const { return m_values.value(QStringLiteral("resolver")); }
    QString eventsEndpoint() const { return m_values.value(QStringLiteral("events-endpoint")); }
    QString eventsFile() const { return m_values.value(QStringLiteral("events-file")); }
    QString secretFile() const { return m_values.value(QStringLiteral("secret-file")); }
    // The queries the streamer resolver was asked, one a line.
    QString resolverRequestsFile() const { return m_values.value(QStringLiteral("resolver-requests")); }

    // A client configuration that signs in with the e-mail address over STARTTLS, trusting
    // only the service's CA.
    QXmppConfiguration clientConfiguration(const QString &email, const QString &password) const;

    static QString serviceDirectory();

private:
    bool runStartScript();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_base;
    // The start script's process group, which the server stays in after the script ended.
    qint64 m_group = 0;
    quint16 m_port = 0;
    QString m_domain;
    QString m_webHost;
    QString m_errorText;
    QList<QSslCertificate> m_caCertificates;
    QString m_caPath;
    QMap<QString, QString> m_values;
};
