/*
 * Runs the chat with one peer: it sends and shows messages, merges stored history with live ones
 * and tracks chat states and the peer's profile. The constructor asks for the initial history at
 * once. Until historyAnswered closes that phase, onMessageReceived gathers stored messages in
 * m_initialHistoryHtml; afterwards they go to m_backlogPage as older pages. m_initialBacklogDone
 * switches between the two phases, and reloadHistory turns it back. The session can be missing, so
 * methods that use it check for it first.
 */
#include "zindle/common/conversations/OneToOne.h"

#include "zindle/common/ProfileManager.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/Settings.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/xmpp/ZinMessage.h"
#include "zindle/xmpp/ZinXmppElements.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QXmppUtils.h>
#include <QtDebug>

namespace {
// Given to the shown copy of the message that opened the conversation, so that historyAnswered can
// address that piece of the page later.
const QString firstMessageId = QStringLiteral("firstmessage");
} // namespace

OneToOne::OneToOne(const QString &jid, ServerConnection *serverConnection, ChatStateSmoother::Clock clock)
    : Conversation(jid, serverConnection, QXmppMessage::Chat)
    , m_peerChatState(new ChatStateSmoother(this, std::move(clock)))
{
    // OneToOneManager reads this name to drop its map entry when the object is destroyed, so it
    // has to stay equal to the key used there.
    setObjectName(jid);
    connect(m_peerChatState, &ChatStateSmoother::stateChanged, this, &OneToOne::othersChatStateChanged);
    requestInitialHistory();
    // A conversation without a session (its tab after sign-out) has no profile to fetch. A cached
    // profile is announced within the request.
    if (!serverConnection)
        return;
    ProfileManager *profiles = serverConnection->profiles();
    // Has to precede the request, or the announcement of a cached profile would be missed. That
    // one is emitted during construction, before a creator can connect to profileRetrieved, so
    // creators should also read profile().
    connect(profiles, &ProfileManager::profileRetrieved, this, &OneToOne::onProfileRetrieved);
    profiles->requestProfile(jid);
}

void OneToOne::onProfileRetrieved(const Profile &profile)
{
    if (profile.jid() != jid())
        return;
    // Kept listening: a later announcement of the same profile may bring its photo.
    m_profile = profile;
    emit profileRetrieved();
}

int OneToOne::presenceStatus() const
{
    return RosterModel::availableStatus(jid());
}

QString OneToOne::statusText() const
{
    return RosterModel::statusText(jid());
}

// Sends the state directly instead of through setMyChatState, so it goes out whatever state was
// recorded last.
OneToOne::~OneToOne()
{
    qDebug() << "closing conversation with" << jid();
    if (serverConnection())
        sendChatState(QXmppMessage::Gone);
}

// The last non-empty roster name is kept and returned when the session is gone or the roster has
// no name; before one was found the result is empty.
QString OneToOne::name() const
{
    const QString rosterName = serverConnection() ? serverConnection()->userJidsName(jid()) : QString();
    if (rosterName.isEmpty())
        qDebug() << "Using cached";
    else
        m_cachedName = rosterName;
    return m_cachedName;
}

// Takes what follows the last underscore: "12_345" gives 345 and "345" gives 345. A last part that
// is not a number, or is too large for unsigned, gives 0.
unsigned OneToOne::webId() const
{
    const QString userPart = QXmppUtils::jidToUser(jid());
    const QStringList parts = userPart.split(QLatin1Char('_'));
    qDebug() << "web id of" << userPart << parts;
    bool isNumber = false;
    const unsigned id = parts.last().toUInt(&isNumber);
    return isNumber ? id : 0;
}

QString OneToOne::iconQrc() const
{
    return QStringLiteral("qrc") + Utils::presenceIconPaths().value(presenceStatus());
}

QString OneToOne::defaultIconQrc() const
{
    return QStringLiteral("qrc:/presence/offline.png");
}

bool OneToOne::notificationsEnabled() const
{
    return Settings::instance()->notifyForPm();
}

QXmppElement OneToOne::echoElement()
{
    QXmppElement x = ZinXmppElements::make(QStringLiteral("x"), ZinXmppNamespaces::root());
    QXmppElement echo;
    echo.setTagName(QStringLiteral("echo"));
    x.appendChild(echo);
    return x;
}

// Returns the id of the sent message, or an empty string when there is no session and nothing was
// sent. The message is shown locally before it is sent, without waiting for the service's copy.
QString OneToOne::sendMessage(const QString &text)
{
    ServerConnection *hub = serverConnection();
    if (!hub)
        return QString();
    QXmppMessage message = createMessage(text);
    message.setExtensions(message.extensions() << echoElement());
    const QString myName = hub->profiles()->myProfile().name();
    qDebug() << "sending message from" << myName;
    // When dispatchNinjas returns true the usual local display is skipped, but the text is still
    // sent below.
    if (!dispatchNinjas(hub->userId(), text))
        emit appendMessage(hub->parser()->messageToHtml(message, myName, nullptr, hub->userId()));
    sendOwnMessage(message);
    return message.id();
}

void OneToOne::onMessageReceived(const QXmppMessage &message, bool firstMessage)
{
    ServerConnection *hub = serverConnection();
    if (!hub)
        return;
    const QString sender = senderOf(message);
    const bool fromMe = hub->isMe(sender);
    const QString name = fromMe ? hub->profiles()->myProfile().name() : hub->userJidsName(jid());
    const QByteArray userId = fromMe ? hub->userId() : Utils::userIdFromJid(jid());
    const QDateTime stamp = message.stamp();
    const QDateTime serviceStamp = ZinMessage(message).zinStamp();
    // Identifies a message by sender and service time in milliseconds. The -1 of a missing service
    // stamp matches nothing, because only keys with a valid stamp are stored in
    // m_shownDuringHistory.
    const QPair<QString, qint64> shownKey(sender, serviceStamp.isValid() ? serviceStamp.toMSecsSinceEpoch() : -1);

    if (firstMessage) {
        m_firstMessagePending = true;
        m_firstMessageBody = message.body();
        // Only the displayed copy gets the fixed id; the received message keeps its own.
        QXmppMessage shown = message;
        shown.setId(firstMessageId);
        emit appendMessage(hub->parser()->messageToHtml(shown, name, nullptr, userId));
        if (!stamp.isValid())
            sendNotification(sender, message);
        qDebug() << "First message!" << Utils::logOptions().loggedContent(message.body());
    } else if (stamp.isValid() && message.id().isEmpty() && historyRequestPending()) {
        const QString html = hub->parser()->messageToHtml(message, name, nullptr, userId);
        if (!m_initialBacklogDone) {
            // A live message shown with service time 5000 stored its sender with 5000; if the
            // history brings the same pair, it is left out here.
            if (!m_shownDuringHistory.contains(shownKey)) {
                m_initialHistoryHtml += html;
                m_lastHistoryBody = message.body();
            }
        } else {
            m_backlogPage.insert(serviceStamp.isValid() ? serviceStamp : stamp, html);
        }
    } else {
        if (!m_initialBacklogDone && serviceStamp.isValid())
            m_shownDuringHistory.insert(shownKey);
        processMessage(message, name, userId);
    }
    updateOldestStamp(stamp);
}

void OneToOne::requestInitialHistory()
{
    sendHistoryRequest(QDateTime());
}

// Ends the initial phase on the first answer; later answers belong to older pages and go to the
// base class. If the conversation was opened by "hi" and the history also ends with "hi", the
// history replaces the shown copy, so "hi" does not appear twice. If the history ends with another
// text, it is placed above the shown message.
void OneToOne::historyAnswered()
{
    if (m_initialBacklogDone) {
        Conversation::historyAnswered();
        return;
    }
    // Set before the signals, so that directly connected slots already see the initial phase as
    // finished.
    m_initialBacklogDone = true;
    if (m_firstMessagePending && m_firstMessageBody == m_lastHistoryBody) {
        qDebug() << "updating firstmessage";
        emit updateMessage(firstMessageId, m_initialHistoryHtml);
    } else if (m_firstMessagePending) {
        qDebug() << "prepending history";
        emit prependMessage(m_initialHistoryHtml);
    } else {
        emit appendMessage(m_initialHistoryHtml);
    }
    qDebug() << "initial history of" << jid() << "shown, first message pending:" << m_firstMessagePending;
    m_initialHistoryHtml.clear();
    m_firstMessageBody.clear();
    m_shownDuringHistory.clear();
    emit initialBacklogReceived();
}

void OneToOne::historyRefused()
{
    // The initial history shows what came, as an empty answer would.
    if (m_initialBacklogDone)
        Conversation::historyRefused();
    else
        historyAnswered();
}

// Everything is reset before the new request, so that its answers are collected as initial history
// again. With m_firstMessagePending cleared, historyAnswered appends the result instead of
// matching it against an earlier opening message.
void OneToOne::reloadHistory()
{
    resetBacklog();
    m_lastHistoryBody.clear();
    m_initialBacklogDone = false;
    m_peerChatState->reset();
    m_firstMessagePending = false;
    // The next setMyChatState compares with this value, so Composing will be sent and Active will
    // not.
    m_ownChatState = QXmppMessage::Active;
    m_initialHistoryHtml.clear();
    m_shownDuringHistory.clear();
    requestInitialHistory();
}

void OneToOne::setOthersChatState(QXmppMessage::State state)
{
    m_peerChatState->setState(state);
}

// The new state is recorded even if there was no session to send it; reloadHistory sets it back to
// Active.
void OneToOne::setMyChatState(QXmppMessage::State state)
{
    if (state == m_ownChatState)
        return;
    sendChatState(state);
    m_ownChatState = state;
}

// The message carries a state and no body, so a receiving OneToOneManager does not open a
// conversation for it when it comes from the peer. Without a session it is dropped silently.
void OneToOne::sendChatState(QXmppMessage::State state)
{
    QXmppMessage message;
    message.setTo(jid());
    message.setType(QXmppMessage::Chat);
    message.setState(state);
    // The session may be gone before the conversation is.
    if (const QPointer<ServerConnection> connection = serverConnection())
        connection->sendPacket(message);
}
