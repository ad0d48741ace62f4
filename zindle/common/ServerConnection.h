// The client's session with the chat server, one object per sign-in. It owns the XMPP client
// and everything living on it (rooms, roster, open conversations, profiles, HTTP API, the
// message renderer, the reconnect timers), signs in with e-mail and password, tracks the
// session through its own states until the start-up data, roster and room list have arrived,
// maps connection errors to messages and retries, and follows network changes.
#pragma once

#include "zindle/common/AcceptedCertificates.h"
#include "zindle/common/ChannelEntry.h"
#include "zindle/common/ConnectivityManager.h"
#include "zindle/common/Emoticon.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/xmpp/PendingIqs.h"
#include "zindle/common/ServiceFeatures.h"
#include "zindle/xmpp/ZinDiscoveryItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslError>
#include <QXmppClient.h>
#include <QXmppIq.h>
#include <QXmppLogger.h>
#include <QXmppMessage.h>
#include <QXmppPresence.h>

#include <chrono>
#include <functional>
#include <memory>

class ChatRoom;
class OneToOne;
class OneToOneManager;
class OnlineStatus;
class ProfileManager;
class QDomElement;
class QTimer;
class RoomListModel;
class RosterModel;
class SidebarModelFactory;
struct StartupResult;
class TabModel;
class TolvioController;
class TolvioEngine;
class ZinHttpApi;
class ZinMucManager;
class ZinXmppClient;

class ServerConnection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY userChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(ZinHttpApi *zinHttpApi READ httpApi CONSTANT)
    Q_PROPERTY(MessageParser *parser READ parser CONSTANT)
    Q_PROPERTY(EmoticonHash emoticons READ emoticons CONSTANT)
    Q_PROPERTY(ChannelList autoJoinChans READ autoJoinChans CONSTANT)
    Q_PROPERTY(RosterModel *roster READ roster CONSTANT)
    Q_PROPERTY(RoomListModel *roomList READ roomList CONSTANT)
    Q_PROPERTY(ProfileManager *profiles READ profiles CONSTANT)
    Q_PROPERTY(bool online READ isConnected NOTIFY onlineChanged)

public:
    enum ConnectionState {
        DisconnectedState = 0,
        ConnectingState = 1,
        ConnectedState = 2,
        LoadedState = 3,
        ErrorState = 4,
    };
    Q_ENUM(ConnectionState)

    enum LoadingStep {
        StartupIqStep = 0,
        RosterReceivedStep = 1,
        UserProfileStep = 2,
        RoomListStep = 3,
    };
    Q_ENUM(LoadingStep)

    // The application object is the parent.
    ServerConnection();
    // Tests shorten the reconnect timers and fix their random draw.
    ServerConnection(const ConnectivityManager::Timings &timings, ConnectivityManager::RandomSource random);
    ~ServerConnection() override;

    // How long a signed-in client waits for the server to tell the account's room host
    // before the sign-in fails.
    static constexpr std::chrono::milliseconds defaultServiceHostsTimeout = std::chrono::seconds(20);
    void setServiceHostsTimeout(std::chrono::milliseconds timeout);

    QString user() const { return m_user; }
    void setUser(const QString &user);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    ConnectionState connectionState() const { return m_connectionState; }

    // Disconnects and connects again, trusting the certificate errors the user was shown.
    void reconnect();
    // Drops the link or the attempt under way and connects again at once, trusting nothing new.
    void reconnectNow();

    bool isConnected() const;
    // Every connection attempt has its own number; loading steps are reported for one.
    quint64 connectionAttempt() const { return m_connectionAttempt; }
    Q_INVOKABLE bool isMe(const QString &jid) const;
    // False for every JID while the room host is unknown.
    bool isRoomJid(const QString &jid) const;
    // Stanzas the server sends on its own or on the account's behalf: no sender, the domain
    // or the own bare JID.
    bool isServerJid(const QString &jid) const;
    QStringList serverJids() const;
    QString mucHost() const;
    QString domain() const;
    QString wwwHost() const;
    QByteArray userId() const { return m_userId; }
    QByteArray groupId() const { return m_groupId; }
    QString fullName() const { return m_fullName; }
    bool isAdmin() const { return m_isAdmin; }
    int plan() const { return m_plan; }
    qint64 applicationId() const { return m_applicationId; }
    ChannelList autoJoinChans() const { return m_autoJoinChans; }
    // The conversation the service last asked to focus; kept for a window that comes later.
    QString chatToFocus() const { return m_chatToFocus; }
    // Process-wide: the last start-up result's switches and every emoticon received so far.
    static ServiceFeatures serviceFeatures();
    static QString emoticonPath();
    static EmoticonHash emoticons();
    QByteArray osVersion() const { return m_osVersion; }
    // From the start-up data: the roster never lists the own account.
    QString myMentionName() const { return m_mentionName; }
    bool isMyMentionName(const QString &name) const;
    Q_INVOKABLE QString userJidsName(const QString &jid) const;
    // The JID a new room of that name gets; empty when the name has nothing usable.
    QString roomJidForName(const QString &name) const;
    bool planChanged() const { return m_planChanged; }
    void setPlanChanged(bool planChanged);

    void setPresence(QXmppPresence::AvailableStatusType type);
    void setStatusString(const QString &text);
    void setIdleSince(const QDateTime &since);
    QXmppPresence::AvailableStatusType presenceStatus() const;
    QString statusString() const;

    // False when the stanza could not be written (no connection).
    bool sendPacket(const QXmppStanza &stanza);
    // An empty "query" of the namespace, as an IQ get to the server; returns the IQ's id.
    QString sendQueryIq(const QString &xmlns);
    Q_INVOKABLE ChatRoom *joinRoom(const QString &jid, const QString &name,
                                   ZinDiscoveryItem::Privacy privacy = ZinDiscoveryItem::PrivacyUnset);
    Q_INVOKABLE ChatRoom *createRoom(const QString &name, const QString &topic,
                                     ZinDiscoveryItem::Privacy privacy = ZinDiscoveryItem::PrivacyUnset);
    // Made on first use.
    TolvioController *tolvioController();
    // Tests put an engine of their own behind the controller made next.
    using TolvioEngineFactory = std::function<std::unique_ptr<TolvioEngine>()>;
    void setTolvioEngineFactory(TolvioEngineFactory factory) { m_tolvioEngineFactory = std::move(factory); }

    ZinXmppClient *client() const { return m_client; }
    ZinHttpApi *httpApi() const { return m_httpApi; }
    MessageParser *parser() const { return m_parser; }
    RosterModel *roster() const { return m_roster; }
    RoomListModel *roomList() const { return m_roomList; }
    TabModel *tabModel() const { return m_tabModel; }
    ProfileManager *profiles() const { return m_profiles; }
    OneToOneManager *oneToOneManager() const { return m_oneToOneManager; }
    OnlineStatus *onlineStatus() const { return m_onlineStatus; }
    ConnectivityManager *connectivityManager() const { return m_connectivityManager; }
    SidebarModelFactory *sidebarModels() const { return m_sidebarModelFactory; }

public slots:
    void sendMessage(const QString &bareJid, const QString &message);
    OneToOne *startOneToOne(const QString &jid);
    void initiateConnection(bool ignoreSslErrors = false);
    // Counts only for the current attempt while it connects: a late report (a download that
    // ends after the stream did) changes nothing.
    void incrementLoadingCounter(ServerConnection::LoadingStep step, quint64 attempt);
    void onDelayTimedOut();

signals:
    void userChanged();
    void passwordChanged();
    void connectionStateChanged();
    void oneToOneStarted(OneToOne *conversation);
    // A room to open: from the start-up data's auto-join list.
    void autoJoin(const QString &jid);
    void focusOnJid(const QString &jid);
    void channelInvite(const QString &channelJid, const QString &invitingUserJid, const QString &channelName,
                       const QString &reason);
    void packetSent(const QXmppStanza &stanza);
    void iqReceived(const QXmppIq &iq);
    void authorizationFailure();
    void loginError(const QString &errorText);
    void onlineChanged(bool isOnline);
    // continuing: the handshake goes on (every error was accepted before for that host).
    void sslErrors(const QList<QSslError> &errors, const QString &peerVerifyName, bool continuing);
    void oneToOneRinging(const QString &jid);
    void callError(const QString &jid, const QString &errorString);
    void theyHungUp(const QString &jid);
    void theyDeclined(const QString &jid);
    void presenceChanged(QXmppPresence::AvailableStatusType presence);
    void planHasChanged();

private slots:
    void checkIfOnlineHasChanged();
    void onConnectionStateChanged();
    void onError(QXmppClient::Error error);
    void onIqReceived(const QXmppIq &iq);
    void onMessageReceived(const QXmppMessage &message);
    void onLogMessage(QXmppLogger::MessageType type, const QString &text);
    void onOnlineStateChanged(bool isOnline);
    void onSslErrors(const QList<QSslError> &errors, const QString &peerVerifyName, bool continuing);
    void onProbeTimedOut();
    void onServiceHostsReceived();
    void onServiceHostsTimedOut();

private:
    void init();
    void setConnectionState(ConnectionState state);
    // Asks for the start-up data, emoticons, room list and own profile of a signed-in client.
    void startLoading();
    void onStreamError();
    void onSocketError();
    void reconnectWithDelay(const QString &errorText = QString());
    void applyPresence(const QXmppPresence &presence);
    void readStartupResult(const QDomElement &query);
    void rejoinOpenConversations();
    void readFeatures(const StartupResult &startup);
    void readApplicationId(const QString &text);
    void readAutoJoin(const StartupResult &startup);
    void readEmoticonsResult(const QDomElement &query);

    QString m_user;
    QString m_password;
    QByteArray m_osVersion;
    QString m_fullName;
    QString m_mentionName;
    bool m_isAdmin = false;
    QByteArray m_userId;
    QByteArray m_groupId;
    qint64 m_applicationId = 0;
    ChannelList m_autoJoinChans;
    QString m_chatToFocus;
    // The start-up and emoticons requests of this session.
    PendingIqs m_serviceRequests;
    ConnectionState m_connectionState = DisconnectedState;
    quint64 m_connectionAttempt = 0;
    QTimer *m_serviceHostsTimer;
    bool m_online = false;
    ZinXmppClient *m_client = nullptr;
    QPointer<TolvioController> m_tolvioController;
    TolvioEngineFactory m_tolvioEngineFactory;
    OneToOneManager *m_oneToOneManager;
    ZinMucManager *m_mucManager = nullptr;
    SidebarModelFactory *m_sidebarModelFactory;
    ZinHttpApi *m_httpApi = nullptr;
    MessageParser *m_parser;
    RosterModel *m_roster = nullptr;
    TabModel *m_tabModel = nullptr;
    ProfileManager *m_profiles = nullptr;
    RoomListModel *m_roomList;
    QSet<LoadingStep> m_pendingLoadingSteps;
    int m_plan = 0;
    OnlineStatus *m_onlineStatus;
    ConnectivityManager *m_connectivityManager;
    bool m_planChanged = false;
    // The server ended this attempt's stream; the socket closing after it is no new failure.
    bool m_streamEnded = false;
    AcceptedCertificates m_acceptedCertificates;
};

Q_DECLARE_METATYPE(MessageParser *)
