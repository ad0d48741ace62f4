/*
 * Signs a chat client in for a test, waits for the outcome of what it sends, and builds stanzas
 * from raw XML. The waits go through waitUntil, which processes events on the calling thread, so
 * the signal handlers that set `failed` or `answered` run inside the wait itself. A client must be
 * connected before sendToServerAndWait can get its answer. RawIq parses its text only when the
 * stanza is written, and testControl builds on it.
 */
#include "tests/zindle/support/XmppTestClient.h"

#include "zindle/common/ServiceNamespaces.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QBuffer>
#include <QDomDocument>
#include <QXmlStreamWriter>
#include <QXmppElement.h>
#include <QtTest/QTest>

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

XmppTestClient::XmppTestClient(const ChatService &service, const QString &email, const QString &password)
    : config(service.clientConfiguration(QString(), password))
    , client(std::make_unique<ZinXmppClient>())
{
    config.setLoginEmail(email);
    QObject::connect(client.get(), &QXmppClient::error, [this](QXmppClient::Error) { failed = true; });
}

XmppTestClient::~XmppTestClient()
{
    if (client->state() != QXmppClient::DisconnectedState) {
        client->disconnectFromServer();
        // Processes events for up to three seconds so the sign-off can finish before the client is
        // destroyed; a time-out is ignored.
        waitUntil([this] { return client->state() == QXmppClient::DisconnectedState; }, 3000);
    }
}

bool XmppTestClient::connectAndWait(const QXmppPresence &initialPresence)
{
    // Cleared first, or an error from an earlier attempt would end this wait at once.
    failed = false;
    client->connectToServer(config, initialPresence);
    waitUntil([this] { return client->isConnected() || failed; });
    return client->isConnected();
}

bool XmppTestClient::sendToServerAndWait(const QXmppIq &iq)
{
    bool answered = false;
    const QString id = iq.id();
    auto connection = QObject::connect(client.get(), &QXmppClient::iqReceived, [&](const QXmppIq &reply) {
        // Replies to other requests are passed over by id. An error reply with this id leaves
        // `answered` false, so the wait runs to its time-out and the method returns false.
        if (reply.id() == id)
            answered = reply.type() == QXmppIq::Result;
    });
    client->sendPacket(iq);
    const bool done = waitUntil([&] { return answered; });
    QObject::disconnect(connection);
    return done;
}

RawIq::RawIq(const QString &to, const QString &childXml)
    : QXmppIq(QXmppIq::Set)
    , m_childXml(childXml)
{
    setTo(to);
}

void RawIq::toXmlElementFromChild(QXmlStreamWriter *writer) const
{
    QDomDocument document;
    document.setContent(m_childXml, true);
    // A std::function rather than a plain lambda, because the body calls itself by name for the
    // child elements. Comments and processing instructions in the source text are dropped.
    const std::function<void(const QDomElement &)> write = [&](const QDomElement &element) {
        writer->writeStartElement(element.tagName());
        if (!element.namespaceURI().isEmpty())
            writer->writeDefaultNamespace(element.namespaceURI());
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            writer->writeAttribute(attribute.name(), attribute.value());
        }
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (child.isElement())
                write(child.toElement());
            else if (child.isText())
                writer->writeCharacters(child.nodeValue());
        }
        writer->writeEndElement();
    };
    write(document.documentElement());
}

RawIq testControl(const QString &domain, const QString &commandXml)
{
    // Both values go into one arg() call, which fills the places in a single pass: a %1 inside
    // commandXml stays as it is.
    return RawIq(domain, QStringLiteral("<control xmlns='%1'>%2</control>")
                             .arg(ZinXmppNamespaces::root() + QStringLiteral("/protocol/test-control"), commandXml));
}

QString serialized(const QXmppStanza &stanza)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    stanza.toXml(&writer);
    return QString::fromUtf8(buffer.data());
}

QXmppMessage callSignal(const QString &to, const QString &action, QXmppMessage::Type type)
{
    // Written as it goes over the wire, apart from the client's own way of writing it.
    QDomDocument element;
    element.setContent(QStringLiteral("<x xmlns='%1'><%2/></x>").arg(ServiceNamespaces::call(), action), true);
    QXmppMessage message(QString(), to, QString());
    message.setType(type);
    message.setExtensions({QXmppElement(element.documentElement())});
    return message;
}
