#include "zindle/common/ServerConnection.h"

#include "zindle/common/conversations/ChatRoom.h"
#include "zindle/common/EmoticonPushExtension.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/common/NoFileNetworkAccessManager.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/conversations/OneToOneManager.h"
#include "zindle/common/OnlineStatus.h"
#include "zindle/common/OsVersion.h"
#include "zindle/common/ProfileManager.h"
#include "zindle/common/QueryIq.h"
#include "zindle/common/RoomInvitation.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/common/ServiceNamespaces.h"
#include "zindle/common/Settings.h"
#include "zindle/common/roomnrostermodels/SidebarModelFactory.h"
#include "zindle/common/StartupResult.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/common/TolvioController.h"
#include "zindle/common/TolvioEngine.h"
#include "zindle/common/Utils.h"
#include "zindle/common/XmppClientSocket.h"
#include "zindle/common/XmppLogSink.h"
#include "zindle/common/XmppServerAddress.h"
#include "zindle/common/ZinHttpApi.h"
#include "zindle/xmpp/ZinPresence.h"
#include "zindle/xmpp/ZinRosterManager.h"
#include "zindle/xmpp/ZinXmppClient.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>
#include <QXmppPingIq.h>
#include <QXmppRosterManager.h>
#include <QXmppUtils.h>
#include <QtDebug>

namespace {

ServiceFeatures &processServiceFeatures()
{
    static ServiceFeatures features;
    return features;
}

QString loadingStepName(ServerConnection::LoadingStep step)
{
    return QString::fromLatin1(QMetaEnum::fromType<ServerConnection::LoadingStep>().valueToKey(step));
}

} // namespace

ServerConnection::ServerConnection()
    : ServerConnection(ConnectivityManager::Timings(), nullptr)
{
}

ServerConnection::ServerConnection(const ConnectivityManager::Timings &timings,
                                   ConnectivityManager::RandomSource random)
    : QObject(QCoreApplication::instance())
    , m_serviceHostsTimer(new QTimer(this))
    , m_oneToOneManager(new OneToOneManager(this))
    , m_sidebarModelFactory(new SidebarModelFactory(this))
    , m_parser(new MessageParser(this))
    , m_roomList(new RoomListModel(this))
    , m_onlineStatus(new OnlineStatus(this))
    , m_connectivityManager(random ? new ConnectivityManager(timings, std::move(random), this)
                                   : new ConnectivityManager(this))
{
    init();
}

ServerConnection::~ServerConnection()
{
    qDebug() << "Deleting serverconnection";
    delete m_parser;
    delete m_client;
}

void ServerConnection::init()
{
    m_client = new ZinXmppClient(this);
    m_mucManager = m_client->zinMucManager();
    m_serviceRequests.followConnectionOf(m_client);
    m_serviceHostsTimer->setSingleShot(true);
    m_serviceHostsTimer->setInterval(defaultServiceHostsTimeout);
    connect(m_serviceHostsTimer, &QTimer::timeout, this, &ServerConnection::onServiceHostsTimedOut);
    connect(m_client, &ZinXmppClient::serviceHostsReceived, this, &ServerConnection::onServiceHostsReceived);

    connect(m_onlineStatus, &OnlineStatus::onlineStateChanged, this, &ServerConnection::onOnlineStateChanged);
    NoFileNetworkAccessManager *accessManager = NoFileNetworkAccessManager::instance();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    connect(accessManager, &QNetworkAccessManager::networkAccessibleChanged, this,
            [](QNetworkAccessManager::NetworkAccessibility accessible) {
                qDebug() << "ServerConnection::onNetworkAccessibleChanged" << accessible;
            });
    qDebug() << "NetworkConfiguration" << m_onlineStatus->description();
    qDebug() << "NetworkConfiguration access manager" << accessManager->networkAccessible();
    QT_WARNING_POP

    connect(m_client, &ZinXmppClient::stanzaReceived, m_connectivityManager,
            &ConnectivityManager::cancelOnlineProbeTimer);
    connect(m_connectivityManager, &ConnectivityManager::probeTimedOut, this, &ServerConnection::onProbeTimedOut);
    connect(m_connectivityManager, &ConnectivityManager::reconnect, this, [this] { initiateConnection(); });
    connect(m_connectivityManager, &ConnectivityManager::delayTimedOut, this, &ServerConnection::onDelayTimedOut);

    auto *rosterManager = m_client->findExtension<QXmppRosterManager>();
    m_roster = new RosterModel(rosterManager, m_client->zinRosterManager());
    // The roster comes on the live stream and the own profile is not awaited: both count for
    // the current attempt.
    connect(m_roster, &RosterModel::rosterReceived, this,
            [this] { incrementLoadingCounter(RosterReceivedStep, m_connectionAttempt); });
    connect(m_roster, &RosterModel::presenceChanged, m_oneToOneManager, &OneToOneManager::onPresenceChanged);

    m_tabModel = new TabModel(this, m_roster);
    connect(m_roomList, &RoomListModel::roomRenamed, m_tabModel, &TabModel::roomRenamed);

    m_profiles = new ProfileManager(m_client);
    connect(m_profiles, &ProfileManager::myProfileChanged, this,
            [this] { incrementLoadingCounter(UserProfileStep, m_connectionAttempt); });

    QXmppLogger *logger = QXmppLogger::getLogger();
    logger->setLoggingType(QXmppLogger::SignalLogging);
    connect(logger, &QXmppLogger::message, this, &ServerConnection::onLogMessage);

    connect(m_client, &QXmppClient::stateChanged, this, &ServerConnection::onConnectionStateChanged);
    connect(this, &ServerConnection::connectionStateChanged, this, &ServerConnection::checkIfOnlineHasChanged);
    connect(m_client, &QXmppClient::error, this, &ServerConnection::onError);

    connect(m_client, &QXmppClient::messageReceived, m_oneToOneManager, &OneToOneManager::onMessageReceived);
    connect(m_client, &QXmppClient::messageReceived, this, &ServerConnection::onMessageReceived);

    connect(m_oneToOneManager, &OneToOneManager::oneToOneStarted, this, &ServerConnection::oneToOneStarted);
    connect(m_oneToOneManager, &OneToOneManager::ringing, this, &ServerConnection::oneToOneRinging);
    connect(m_oneToOneManager, &OneToOneManager::callError, this, &ServerConnection::callError);
    connect(m_oneToOneManager, &OneToOneManager::hangingUp, this, &ServerConnection::theyHungUp);
    connect(m_oneToOneManager, &OneToOneManager::declinedCall, this, &ServerConnection::theyDeclined);
    connect(m_oneToOneManager, &OneToOneManager::conversationStarted, m_tabModel, &TabModel::addConversation);

    connect(m_client, &QXmppClient::iqReceived, this, &ServerConnection::onIqReceived);
    connect(m_client, &QXmppClient::iqReceived, this, &ServerConnection::iqReceived);
    // Direct: a handshake can only be let through from within the TLS error signal.
    connect(m_client, &ZinXmppClient::sslErrors, this, &ServerConnection::onSslErrors, Qt::DirectConnection);

    m_client->addExtension(m_sidebarModelFactory);
    m_client->addExtension(new EmoticonPushExtension(this));

    m_httpApi = new ZinHttpApi(this);
    Settings::instance()->setHttpApi(m_httpApi);
    connect(m_tabModel, &TabModel::updateAutoJoin, m_httpApi, &ZinHttpApi::reorderTabs);

    m_osVersion = OsVersion::text();
}

void ServerConnection::setServiceHostsTimeout(std::chrono::milliseconds timeout)
{
    m_serviceHostsTimer->setInterval(timeout);
}

void ServerConnection::setUser(const QString &user)
{
    if (user == m_user)
        return;
    m_user = user;
    emit userChanged();
    initiateConnection(false);
}

void ServerConnection::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit passwordChanged();
    initiateConnection(false);
}

void ServerConnection::reconnect()
{
    m_client->disconnectFromServer();
    initiateConnection(true);
}

void ServerConnection::reconnectNow()
{
    m_client->disconnectFromServer();
    // An attempt still connecting outlives the stream's close: its socket goes at once.
    if (QSslSocket *socket = XmppClientSocket::of(*m_client))
        socket->abort();
    initiateConnection(false);
}

void ServerConnection::initiateConnection(bool ignoreSslErrors)
{
    if (m_connectionState == ConnectingState || m_connectionState == ConnectedState
        || m_connectionState == LoadedState)
        return;
    if (m_user.isEmpty() || m_password.isEmpty() || m_osVersion.isEmpty())
        return;
    m_connectivityManager->cancelReconnectionTimer();
    m_streamEnded = false;
    ++m_connectionAttempt;
    m_pendingLoadingSteps = {StartupIqStep, RosterReceivedStep, RoomListStep};
    const QNetworkProxy proxy = Settings::instance()->networkProxy();
    QNetworkProxy::setApplicationProxy(proxy);

    // Accepting a certificate warning trusts the certificates shown, for that host only;
    // the library's "ignore all TLS errors" stays off.
    if (ignoreSslErrors)
        m_acceptedCertificates.acceptShown();

    const XmppServerAddress address = XmppServerAddress::fromSettings();
    ZinXmppConfiguration configuration;
    configuration.setHost(address.host);
    configuration.setPort(address.port);
    configuration.setDomain(address.domain);
    configuration.setLoginEmail(m_user);
    configuration.setPassword(m_password);
    configuration.setAutoReconnectionEnabled(false);
    configuration.setKeepAliveInterval(30);
    configuration.setKeepAliveTimeout(20);
    configuration.setIgnoreSslErrors(false);
    configuration.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    configuration.setResource(QStringLiteral("windows"));
    // Given to the stream's socket as well: the application proxy is skipped for loopback
    // servers, and the user's proxy choice holds for every server.
    configuration.setNetworkProxy(proxy);

    ZinPresence presence;
    presence.setType(QXmppPresence::Available);
    presence.setFrom(m_client->configuration().jid());
    presence.setCapabilityNode(ZinXmppNamespaces::root() + QStringLiteral("/client/qt/windows"));
    presence.setCapabilityVer("2.2.1361");
    presence.setCapabilityHash(QStringLiteral("NOBODYHERE"));
    presence.setOsVer(m_osVersion);

    m_client->connectToServer(configuration, presence);
}

void ServerConnection::setConnectionState(ConnectionState state)
{
    if (state == m_connectionState)
        return;
    m_connectionState = state;
    emit connectionStateChanged();
}

void ServerConnection::onConnectionStateChanged()
{
    const ConnectionState previous = m_connectionState;
    const QXmppClient::State clientState = m_client->state();
    qDebug() << "went from state" << previous << "to" << clientState
             << (sender() ? sender()->metaObject()->className() : "");
    if (int(clientState) == int(previous))
        return;

    if (clientState != QXmppClient::ConnectedState)
        m_serviceHostsTimer->stop();
    switch (clientState) {
    case QXmppClient::DisconnectedState: {
        m_connectionState = DisconnectedState;
        m_roster->clear();
        m_roomList->clear();
        const QList<ChatRoom *> rooms = m_tabModel->chatRooms();
        qDebug() << "Grepme leaving" << rooms.size();
        for (ChatRoom *room : rooms)
            room->releaseMucRoom();
        break;
    }
    case QXmppClient::ConnectingState:
        m_connectionState = ConnectingState;
        break;
    case QXmppClient::ConnectedState: {
        if (previous == LoadedState) {
            qDebug() << "for some reason we got notified of connected state while already loaded";
            return;
        }
        // Connected counts only once the start-up data has arrived.
        m_connectionState = ConnectingState;
        if (!m_client->isAuthenticated())
            break;
        // The server tells the hosts ahead of the bind result; without the room host there
        // is no room list to load.
        if (mucHost().isEmpty()) {
            qDebug() << "waiting for the service hosts";
            m_serviceHostsTimer->start();
        } else {
            startLoading();
        }
        break;
    }
    }
    if (m_connectionState != previous)
        emit connectionStateChanged();
}

void ServerConnection::startLoading()
{
    m_roomList->setServerConnection(this);
    const ZinXmppConfiguration configuration = m_client->serviceConfiguration();
    m_serviceRequests.add(sendQueryIq(ServiceNamespaces::startup()), serverJids());
    m_serviceRequests.add(sendQueryIq(ServiceNamespaces::emoticons()), serverJids());
    Utils::splitJid(configuration.jid(), m_userId, m_groupId);
    qDebug() << "requesting profile" << configuration.jidBare();
    m_profiles->requestProfile(configuration.jidBare());
    m_httpApi->setUserId(m_userId);
    m_httpApi->setGroupId(m_groupId);
    m_httpApi->setApiHost(configuration.zindleApiHost());
}

void ServerConnection::onServiceHostsReceived()
{
    if (!m_serviceHostsTimer->isActive() || mucHost().isEmpty())
        return;
    m_serviceHostsTimer->stop();
    startLoading();
}

void ServerConnection::onServiceHostsTimedOut()
{
    qWarning() << "the server named no room host; the sign-in cannot finish";
    setConnectionState(ErrorState);
    m_client->disconnectFromServer();
    emit loginError(tr("The server did not finish the sign-in (it named no room host). Please try again later."));
}

void ServerConnection::incrementLoadingCounter(ServerConnection::LoadingStep step, quint64 attempt)
{
    if (attempt != m_connectionAttempt
        || (m_connectionState != ConnectingState && m_connectionState != ConnectedState)) {
        qDebug() << "ignoring" << loadingStepName(step) << "reported for attempt" << attempt << "in state"
                 << m_connectionState;
        return;
    }
    m_pendingLoadingSteps.remove(step);
    QString remaining;
    for (LoadingStep pending : qAsConst(m_pendingLoadingSteps))
        remaining += loadingStepName(pending) + QLatin1Char(' ');
    qDebug() << "Removing" << loadingStepName(step) << "and" << remaining << "remaining";
    if (m_pendingLoadingSteps.isEmpty()) {
        qDebug() << "incrementing: we are loaded. Good for go.";
        setConnectionState(LoadedState);
    }
}

bool ServerConnection::isConnected() const
{
    return m_connectionState == ConnectedState || m_connectionState == LoadedState;
}

void ServerConnection::checkIfOnlineHasChanged()
{
    qDebug() << "online now" << isConnected() << "last announced" << m_online;
    if (isConnected() == m_online)
        return;
    m_online = isConnected();
    emit onlineChanged(m_online);
}

void ServerConnection::onDelayTimedOut()
{
    emit onlineChanged(false);
}

void ServerConnection::onOnlineStateChanged(bool isOnline)
{
    qDebug() << "ServerConnection::onOnlineStateChanged" << isOnline;
    if (!isOnline) {
        qDebug() << "we think we are offline, lets try to reconnect in a few seconds";
        m_connectivityManager->startOnlineProbeTimer();
        return;
    }
    qDebug() << "sending timeout check ping";
    QXmppPingIq ping;
    ping.setTo(m_client->configuration().domain());
    m_connectivityManager->startOnlineProbeTimer();
    m_client->sendPacket(ping);
}

void ServerConnection::onProbeTimedOut()
{
    // No sign of life from the server: the link is dead even though the client still counts
    // itself connected, so drop it before the reconnect, which would otherwise be ignored.
    if (m_connectionState != ConnectingState && m_connectionState != ConnectedState
        && m_connectionState != LoadedState)
        return;
    qDebug() << "no answer from the server, dropping the connection";
    if (QSslSocket *socket = XmppClientSocket::of(*m_client))
        socket->abort();
}

void ServerConnection::onError(QXmppClient::Error error)
{
    qDebug() << "ServerConnection::onError" << error
             << QMetaEnum::fromType<QXmppClient::Error>().valueToKey(error);
    if (error == QXmppClient::NoError)
        return;
    setConnectionState(ErrorState);
    if (error == QXmppClient::XmppStreamError) {
        m_streamEnded = true;
        onStreamError();
    } else if (m_streamEnded) {
        qDebug() << "socket closed after the stream error, nothing more to do";
    } else {
        onSocketError();
    }
}

void ServerConnection::onStreamError()
{
    setPlanChanged(false);
    const int condition = m_client->xmppStreamError();
    switch (condition) {
    case QXmppStanza::Error::NotAuthorized:
        emit authorizationFailure();
        emit loginError(tr("The password or email address is incorrect."));
        break;
    case ZinXmppClient::SystemShutdownStreamError:
    case ZinXmppClient::ConnectionTimeoutStreamError:
        m_client->disconnectFromServer();
        m_connectivityManager->reconnectWithDelay();
        qDebug() << "Xmpp Steam Error" << condition << "Reconnecting";
        break;
    case ZinXmppClient::ApplicationSpecificStreamError:
        if (m_client->xmppStreamErrorApplicationSpecificCondition() == QLatin1String("plan-change"))
            setPlanChanged(true);
        break;
    default:
        m_client->disconnectFromServer();
        qWarning() << "Xmpp Stream Error. Disconnecting." << condition;
        break;
    }
}

void ServerConnection::onSocketError()
{
    switch (m_client->socketError()) {
    case QAbstractSocket::HostNotFoundError:
        reconnectWithDelay(tr("Host not found. Verify your Internet and connection settings."));
        break;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError: {
        const QXmppConfiguration &configuration = m_client->configuration();
        reconnectWithDelay(tr("Cannot reach the server %1:%2. Verify your Internet and connection settings.")
                               .arg(configuration.host())
                               .arg(configuration.port()));
        break;
    }
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        emit loginError(tr("Authentication error with the proxy server. Verify the proxy configuration."));
        break;
    case QAbstractSocket::SslHandshakeFailedError:
        qDebug() << "ssl error, not reconnecting";
        break;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        reconnectWithDelay(tr("Problem found connecting with the proxy. Verify the proxy configuration."));
        break;
    default:
        reconnectWithDelay();
        break;
    }
}

void ServerConnection::reconnectWithDelay(const QString &errorText)
{
    if (!errorText.isEmpty())
        emit loginError(errorText);
    m_connectivityManager->reconnectWithDelay();
}

void ServerConnection::onSslErrors(const QList<QSslError> &errors, const QString &peerVerifyName, bool continuing)
{
    if (!continuing && m_acceptedCertificates.covers(peerVerifyName, errors)) {
        AcceptedCertificates::ignoreOnClient(*m_client, errors);
        continuing = true;
    } else if (!continuing) {
        m_acceptedCertificates.rememberShown(peerVerifyName, errors);
    }
    emit sslErrors(errors, peerVerifyName, continuing);
}

void ServerConnection::onIqReceived(const QXmppIq &iq)
{
    const ConnectionState before = m_connectionState;
    if (iq.extensions().isEmpty())
        return;
    const QXmppElement first = iq.extensions().first();
    const QString xmlns = first.attribute(QStringLiteral("xmlns"));
    qDebug() << "iq namespace" << xmlns;
    if (xmlns == ServiceNamespaces::emoticons()) {
        qDebug() << "We have emoticons!";
        if (m_serviceRequests.takeResult(iq, "emoticons"))
            readEmoticonsResult(first.sourceDomElement());
    } else if (xmlns == ServiceNamespaces::startup()) {
        if (m_serviceRequests.takeResult(iq, "start-up"))
            readStartupResult(first.sourceDomElement());
    }
    // Every change was announced as it happened.
    if (m_connectionState != before)
        qDebug() << "iq resulted in new state" << m_connectionState << before;
}

void ServerConnection::readEmoticonsResult(const QDomElement &query)
{
    const QDomElement pathElement = query.firstChildElement();
    EmoticonTable::setPath(pathElement.text());
    for (QDomElement element = pathElement.nextSiblingElement(); !element.isNull();
         element = element.nextSiblingElement())
        EmoticonTable::store(Emoticon::fromElement(element));
}

void ServerConnection::readStartupResult(const QDomElement &query)
{
    rejoinOpenConversations();
    const StartupResult startup = StartupResult::fromElement(query);

    m_fullName = startup.fullName;
    m_mentionName = startup.mentionName;
    if (m_fullName.isEmpty())
        qWarning() << "User full name is empty. We will never connect";
    else if (m_connectionState == ConnectingState)
        setConnectionState(ConnectedState);
    m_isAdmin = startup.isAdmin;
    readFeatures(startup);
    m_httpApi->parseAuthTokenElement(QXmppElement(startup.token));
    readApplicationId(startup.applicationIdText);
    if (startup.hasPlan) {
        if (startup.planType > 99)
            m_plan = 2;
        else if (startup.planType == 1)
            m_plan = 1;
    }
    readAutoJoin(startup);
    Settings::instance()->setPreferencesElement(QXmppElement(startup.preferences));
    qDebug() << "focusing on" << startup.chatToFocus;
    m_chatToFocus = startup.chatToFocus;
    emit focusOnJid(startup.chatToFocus);
    // The answer to a request of this connection: requests are forgotten at every reconnect.
    incrementLoadingCounter(StartupIqStep, m_connectionAttempt);
}

void ServerConnection::rejoinOpenConversations()
{
    const ConversationList open = m_tabModel->conversations();
    qDebug() << "GREPME Rejoining?" << open.size();
    for (const QPointer<Conversation> &conversation : open) {
        if (auto *room = qobject_cast<ChatRoom *>(conversation.data()))
            room->join(m_mucManager, m_fullName);
        else if (auto *oneToOne = qobject_cast<OneToOne *>(conversation.data()))
            oneToOne->reloadHistory();
    }
}

void ServerConnection::readFeatures(const StartupResult &startup)
{
    ServiceFeatures &features = processServiceFeatures();
    // The room creation switch speaks only for users who are not admins.
    const bool createRooms = features.createRooms;
    features = startup.features;
    if (startup.isAdmin)
        features.createRooms = createRooms;
}

void ServerConnection::readApplicationId(const QString &text)
{
    bool parsed = false;
    const qint64 applicationId = text.toLongLong(&parsed);
    if (!parsed || applicationId == m_applicationId) {
        qDebug() << "tolvio_app_id not found";
        return;
    }
    m_applicationId = applicationId;
    qDebug() << "tolvio_app_id emitting" << applicationId;
    if (m_tolvioController)
        m_tolvioController->setApplicationId(applicationId);
}

void ServerConnection::readAutoJoin(const StartupResult &startup)
{
    // Each result carries the whole list: a reconnect must not add it a second time.
    m_autoJoinChans.clear();
    for (const StartupResult::AutoJoinEntry &entry : startup.autoJoin) {
        ChannelEntry channel;
        channel.jid = entry.jid;
        if (isRoomJid(entry.jid)) {
            channel.id = entry.id;
            channel.name = entry.name;
            channel.privacy = entry.isPublic ? ZinDiscoveryItem::Public : ZinDiscoveryItem::Private;
            channel.isRoom = true;
            channel.archived = entry.archived;
            m_autoJoinChans.append(channel);
            emit autoJoin(entry.jid);
        } else if (processServiceFeatures().oneToOneChat) {
            m_autoJoinChans.append(channel);
        }
    }
}

void ServerConnection::onMessageReceived(const QXmppMessage &message)
{
    const RoomInvitation invitation = RoomInvitation::fromMessage(message);
    if (!invitation.isValid())
        return;
    if (!invitation.comesFromRoomOn(mucHost())) {
        qWarning() << "ignoring an invitation that does not come from a room:" << invitation.room;
        return;
    }
    qDebug() << "got invite from" << invitation.inviter << "for" << invitation.room;
    // The invitation's word does not list a room: the room host's list does.
    if (!m_roomList->contains(invitation.room))
        m_roomList->refresh();
    // Joining is the user's choice, also for an invitation of the user's own.
    emit channelInvite(invitation.room, invitation.inviter, invitation.name, invitation.reason);
}

ServiceFeatures ServerConnection::serviceFeatures()
{
    return processServiceFeatures();
}

QString ServerConnection::emoticonPath()
{
    return EmoticonTable::path();
}

EmoticonHash ServerConnection::emoticons()
{
    return EmoticonTable::emoticons();
}

void ServerConnection::onLogMessage(QXmppLogger::MessageType type, const QString &text)
{
    XmppLogSink::log(type, text, Utils::logOptions());
}

bool ServerConnection::isMe(const QString &jid) const
{
    return QXmppUtils::jidToBareJid(jid) == m_client->configuration().jidBare();
}

bool ServerConnection::isRoomJid(const QString &jid) const
{
    const QString roomHost = mucHost();
    return !roomHost.isEmpty() && jid.contains(roomHost);
}

QStringList ServerConnection::serverJids() const
{
    const QXmppConfiguration &configuration = m_client->configuration();
    return {QString(), configuration.domain(), configuration.jidBare()};
}

bool ServerConnection::isServerJid(const QString &jid) const
{
    return serverJids().contains(jid);
}

QString ServerConnection::mucHost() const
{
    return m_client->serviceConfiguration().mucHost();
}

QString ServerConnection::domain() const
{
    return m_client->configuration().domain();
}

QString ServerConnection::wwwHost() const
{
    return m_client->serviceConfiguration().zindleWwwHost();
}

bool ServerConnection::isMyMentionName(const QString &name) const
{
    return name == myMentionName();
}

QString ServerConnection::userJidsName(const QString &jid) const
{
    return m_client->zinRosterManager()->getRosterEntry(jid).name();
}

QString ServerConnection::roomJidForName(const QString &name) const
{
    static const QRegularExpression unusable(QStringLiteral("[ '\"&/:<>@]"));
    QString node = name.trimmed();
    node.replace(QLatin1Char(' '), QLatin1Char('_'));
    node.remove(unusable);
    node = node.toCaseFolded();
    if (node.isEmpty())
        return QString();
    return QStringLiteral("%1_%2@%3").arg(QString::fromUtf8(m_groupId), node, mucHost());
}

void ServerConnection::setPlanChanged(bool planChanged)
{
    m_planChanged = planChanged;
    emit planHasChanged();
}

void ServerConnection::applyPresence(const QXmppPresence &presence)
{
    m_client->setClientPresence(presence);
}

void ServerConnection::setPresence(QXmppPresence::AvailableStatusType type)
{
    qDebug() << "setting presence to" << type;
    ZinPresence presence(m_client->clientPresence());
    presence.setStatusText(QString());
    presence.setAvailableStatusType(type);
    presence.setIdleSince(QDateTime());
    applyPresence(presence);
    emit presenceChanged(type);
}

void ServerConnection::setStatusString(const QString &text)
{
    qDebug() << "ServerConnection::setStatusString" << text;
    QXmppPresence presence = m_client->clientPresence();
    presence.setStatusText(text);
    applyPresence(presence);
    qDebug() << "ServerConnection::setStatusString now set" << text;
}

void ServerConnection::setIdleSince(const QDateTime &since)
{
    ZinPresence presence(m_client->clientPresence());
    presence.setAvailableStatusType(QXmppPresence::Away);
    presence.setIdleSince(since);
    applyPresence(presence);
}

QXmppPresence::AvailableStatusType ServerConnection::presenceStatus() const
{
    return m_client->clientPresence().availableStatusType();
}

QString ServerConnection::statusString() const
{
    return m_client->clientPresence().statusText();
}

bool ServerConnection::sendPacket(const QXmppStanza &stanza)
{
    const bool sent = m_client->sendPacket(stanza);
    emit packetSent(stanza);
    return sent;
}

void ServerConnection::sendMessage(const QString &bareJid, const QString &message)
{
    m_client->sendMessage(bareJid, message);
}

QString ServerConnection::sendQueryIq(const QString &xmlns)
{
    const QueryIq iq(xmlns);
    m_client->sendPacket(iq);
    return iq.id();
}

OneToOne *ServerConnection::startOneToOne(const QString &jid)
{
    if (!m_oneToOneManager->hasConversation(jid)) {
        QXmppMessage opening(QString(), jid);
        opening.setState(QXmppMessage::Active);
        sendPacket(opening);
    }
    OneToOne *conversation = m_oneToOneManager->startOneToOne(jid);
    conversation->setFirstMessagePending(false);
    return conversation;
}

ChatRoom *ServerConnection::joinRoom(const QString &jid, const QString &name, ZinDiscoveryItem::Privacy privacy)
{
    auto *room = new ChatRoom(jid, privacy, this);
    room->join(m_mucManager, m_fullName);
    room->setName(name);
    m_tabModel->addConversation(room);
    return room;
}

ChatRoom *ServerConnection::createRoom(const QString &name, const QString &topic, ZinDiscoveryItem::Privacy privacy)
{
    const QString jid = roomJidForName(name);
    if (jid.isEmpty() || m_roomList->contains(jid))
        return nullptr;
    auto *room = new ChatRoom(jid, privacy, this);
    room->createRoom(m_mucManager, m_fullName, name, topic);
    room->setName(name);
    m_tabModel->addConversation(room);
    return room;
}

TolvioController *ServerConnection::tolvioController()
{
    if (!m_tolvioController) {
        m_tolvioController = m_tolvioEngineFactory ? new TolvioController(m_tolvioEngineFactory(), this)
                                                   : new TolvioController(this);
        m_tolvioController->setXmppClient(m_client);
        m_tolvioController->setApplicationId(m_applicationId);
        m_tolvioController->setGroupId(m_groupId);
        m_tolvioController->setDomain(m_client->configuration().domain());
        m_tolvioController->setMucHost(mucHost());
    }
    return m_tolvioController;
}
