#pragma once

#include "zindle/xmpp/ZinXmppConfiguration.h"

#include <QSslError>
#include <QXmppClient.h>

class QDomElement;
class ZinDiscoveryManager;
class ZinMucManager;
class ZinRosterManager;

// The XMPP client with the service's additions. It watches every element the stream
// receives (before the library handles it) for the stanza signal, the service's host names
// and the conditions of stream errors, and carries the companion extensions for roster,
// discovery and rooms.
class ZinXmppClient : public QXmppClient
{
    Q_OBJECT

public:
    // Stream error conditions beyond the library's stanza error conditions.
    enum ExtraStreamError {
        SystemShutdownStreamError = 23,      // "system-shutdown" or "reset": the server goes away
        ConnectionTimeoutStreamError = 24,   // "connection-timeout"
        ApplicationSpecificStreamError = 29, // has an application condition, see below
    };

    explicit ZinXmppClient(QObject *parent = nullptr);

    // As the library's, but the capability node of the presence given (such as the service's
    // client id) is the one announced; the library would otherwise put in its own.
    using QXmppClient::connectToServer;
    void connectToServer(const QXmppConfiguration &config, const QXmppPresence &initialPresence = QXmppPresence());
    void setClientPresence(const QXmppPresence &presence);

    // The configuration with the service's host names filled in. A copy: change the live
    // configuration through QXmppClient::configuration().
    const ZinXmppConfiguration configuration();

    // The last stream error's condition: a QXmppStanza::Error::Condition or an ExtraStreamError.
    int xmppStreamError();
    // The element name of the last stream error's application condition ("plan-change"),
    // empty when it had none.
    QString xmppStreamErrorApplicationSpecificCondition() const;

    ZinRosterManager *zinRosterManager() const { return m_rosterManager; }
    ZinDiscoveryManager *zinDiscoveryManager() const { return m_discoveryManager; }
    ZinMucManager *zinMucManager() const { return m_mucManager; }

Q_SIGNALS:
    // For every stanza received.
    void stanzaReceived();
    // TLS errors with the name the certificate was checked against; continuing is true when
    // the configuration ignores TLS errors and the connection goes on.
    void sslErrors(const QList<QSslError> &errors, const QString &peerName, bool continuing);

private:
    void adoptCapabilityNode(const QXmppPresence &presence);
    void onElementReceived(const QDomElement &element, bool &handled);
    void onStateChanged(QXmppClient::State state);
    void onLibrarySslErrors(const QList<QSslError> &errors);
    bool readServiceHosts(const QDomElement &message);
    void readStreamError(const QDomElement &error);

    ZinRosterManager *m_rosterManager;
    ZinDiscoveryManager *m_discoveryManager;
    ZinMucManager *m_mucManager;
    QString m_mucHost;
    QString m_apiHost;
    QString m_wwwHost;
    int m_streamError = -1; // -1: take the library's condition
    QString m_applicationCondition;
};
