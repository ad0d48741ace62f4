#include "zindle/xmpp/ZinXmppClient.h"

#include "zindle/xmpp/WholeElementReader.h"
#include "zindle/xmpp/ZinDiscoveryManager.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinRosterManager.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QDebug>
#include <QDomElement>
#include <QSslSocket>
#include <QXmppDiscoveryManager.h>
#include <QXmppOutgoingClient.h>

namespace {
const QString clientXmlns = QStringLiteral("jabber:client");
const QString streamXmlns = QStringLiteral("http://etherx.jabber.org/streams");
const QString streamErrorXmlns = QStringLiteral("urn:ietf:params:xml:ns:xmpp-streams");
const QString saslXmlns = QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl");

bool isStanza(const QDomElement &element)
{
    const QString tag = element.tagName();
    return element.namespaceURI() == clientXmlns
        && (tag == QLatin1String("message") || tag == QLatin1String("presence") || tag == QLatin1String("iq"));
}

int extraConditionFor(const QString &definedCondition)
{
    if (definedCondition == QLatin1String("system-shutdown") || definedCondition == QLatin1String("reset"))
        return ZinXmppClient::SystemShutdownStreamError;
    if (definedCondition == QLatin1String("connection-timeout"))
        return ZinXmppClient::ConnectionTimeoutStreamError;
    return -1;
}
} // namespace

ZinXmppClient::ZinXmppClient(QObject *parent)
    : QXmppClient(parent)
    , m_rosterManager(new ZinRosterManager)
    , m_discoveryManager(new ZinDiscoveryManager)
    , m_mucManager(new ZinMucManager)
{
    // Ahead of the library's extensions, which consume what they handle.
    insertExtension(0, m_rosterManager);
    insertExtension(0, m_discoveryManager);
    insertExtension(0, m_mucManager);

    // The stream announces every element before it handles it itself.
    auto *stream = findChild<QXmppOutgoingClient *>(QString(), Qt::FindDirectChildrenOnly);
    Q_ASSERT(stream);
    if (!WholeElementReader::install(stream))
        qWarning() << "the XMPP library reads its stream by itself: large stanzas cost a parse per piece";
    connect(stream, &QXmppOutgoingClient::elementReceived, this, &ZinXmppClient::onElementReceived,
            Qt::DirectConnection);
    connect(this, &QXmppClient::stateChanged, this, &ZinXmppClient::onStateChanged);
    connect(this, static_cast<void (QXmppClient::*)(const QList<QSslError> &)>(&QXmppClient::sslErrors),
            this, &ZinXmppClient::onLibrarySslErrors);
}

void ZinXmppClient::connectToServer(const QXmppConfiguration &config, const QXmppPresence &initialPresence)
{
    adoptCapabilityNode(initialPresence);
    QXmppClient::connectToServer(config, initialPresence);
}

void ZinXmppClient::setClientPresence(const QXmppPresence &presence)
{
    adoptCapabilityNode(presence);
    QXmppClient::setClientPresence(presence);
}

void ZinXmppClient::adoptCapabilityNode(const QXmppPresence &presence)
{
    auto *discovery = findExtension<QXmppDiscoveryManager>();
    if (discovery && !presence.capabilityNode().isEmpty())
        discovery->setClientCapabilitiesNode(presence.capabilityNode());
}

ZinXmppConfiguration ZinXmppClient::serviceConfiguration()
{
    ZinXmppConfiguration config(configuration());
    config.setServiceHosts(m_mucHost, m_apiHost, m_wwwHost);
    return config;
}

int ZinXmppClient::xmppStreamError()
{
    return m_streamError >= 0 ? m_streamError : static_cast<int>(QXmppClient::xmppStreamError());
}

QString ZinXmppClient::xmppStreamErrorApplicationSpecificCondition() const
{
    return m_applicationCondition;
}

void ZinXmppClient::onStateChanged(QXmppClient::State state)
{
    if (state != QXmppClient::ConnectingState)
        return;
    // A new attempt: nothing of the last connection counts any more.
    m_mucHost.clear();
    m_apiHost.clear();
    m_wwwHost.clear();
    m_streamError = -1;
    m_applicationCondition.clear();
}

void ZinXmppClient::onElementReceived(const QDomElement &element, bool &handled)
{
    if (isStanza(element)) {
        emit stanzaReceived();
        if (!handled && element.tagName() == QLatin1String("message") && readServiceHosts(element))
            handled = true;
    } else if (element.namespaceURI() == streamXmlns && element.tagName() == QLatin1String("error")) {
        readStreamError(element);
    } else if (element.namespaceURI() == saslXmlns && element.tagName() == QLatin1String("failure")) {
        m_streamError = -1;
        m_applicationCondition.clear();
    }
}

bool ZinXmppClient::readServiceHosts(const QDomElement &message)
{
    const QDomElement hosts = message.firstChildElement(QStringLiteral("hosts"));
    if (hosts.namespaceURI() != ZinXmppNamespaces::hosts())
        return false;
    // Only the server itself may tell them.
    if (message.attribute(QStringLiteral("from")) != configuration().domain())
        return true;
    m_mucHost = hosts.attribute(QStringLiteral("muc"));
    m_apiHost = hosts.attribute(QStringLiteral("api"));
    m_wwwHost = hosts.attribute(QStringLiteral("www"));
    emit serviceHostsReceived();
    return true;
}

void ZinXmppClient::readStreamError(const QDomElement &error)
{
    m_streamError = -1;
    m_applicationCondition.clear();
    for (QDomElement child = error.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.namespaceURI() == streamErrorXmlns) {
            if (child.tagName() != QLatin1String("text") && m_applicationCondition.isEmpty())
                m_streamError = extraConditionFor(child.tagName());
        } else {
            m_applicationCondition = child.tagName();
            m_streamError = ApplicationSpecificStreamError;
        }
    }
}

void ZinXmppClient::onLibrarySslErrors(const QList<QSslError> &errors)
{
    QString peerName;
    if (auto *stream = findChild<QXmppOutgoingClient *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (QSslSocket *socket = stream->socket())
            peerName = socket->peerVerifyName().isEmpty() ? socket->peerName() : socket->peerVerifyName();
    }
    emit sslErrors(errors, peerName, configuration().ignoreSslErrors());
}
