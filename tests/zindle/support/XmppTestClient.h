#pragma once

#include "tests/service/ChatService.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QIODevice>
#include <QString>
#include <QXmppIq.h>
#include <QXmppMessage.h>

#include <functional>
#include <memory>

// Waits (processing events) until the condition holds or the time-out passes. The default is for
// conditions that should come true: it leaves room for the sanitizer build on a loaded machine.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000);

// A ZinXmppClient signed in to the test's chat service with an account's e-mail address.
struct XmppTestClient {
    XmppTestClient(const ChatService &service, const QString &email, const QString &password);
    ~XmppTestClient();

    // Connects and waits until connected or failed; true when connected.
    bool connectAndWait(const QXmppPresence &initialPresence = QXmppPresence());
    // Sends an IQ of type set to the server and waits for its result.
    bool sendToServerAndWait(const QXmppIq &iq);

    ZinXmppConfiguration config;
    std::unique_ptr<ZinXmppClient> client;
    bool failed = false;
};

// An IQ that carries one raw XML child (for the service's test-control commands).
class RawIq : public QXmppIq
{
public:
    RawIq(const QString &to, const QString &childXml);

protected:
    void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
    QString m_childXml;
};

// A message carrying the call signalling element with the one child `action` (call, accept,
// decline, hangup).
QXmppMessage callSignal(const QString &to, const QString &action, QXmppMessage::Type type = QXmppMessage::Chat);

// The stanza as it goes over the wire.
QString serialized(const QXmppStanza &stanza);

// A test-control command to the service: <control xmlns=...><command .../></control>.
RawIq testControl(const QString &domain, const QString &commandXml);
