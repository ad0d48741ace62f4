/*
 * Runs one group conversation on top of a library room object that is swapped at every join and
 * release, while the conversation itself and its page live on. An incoming message takes one of
 * three ways: into the join-time history while that is still arriving, into the older page a
 * pending request is filling, or through the base class as a live message. The ids of shown
 * messages outlast the room object, which is how a rejoin or an older page avoids repeating a
 * block. The public calls are usable without a room attached: those that need one then do nothing
 * or answer with an empty or unset value.
 */
#include "zindle/common/conversations/ChatRoom.h"

#include "zindle/common/ProfileManager.h"
#include "zindle/common/HtmlEscape.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/ServiceNamespaces.h"
#include "zindle/common/Settings.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/common/roomnrostermodels/ParticipantsModel.h"
#include "zindle/common/roomnrostermodels/RoomListModel.h"
#include "zindle/common/roomnrostermodels/RosterModel.h"
#include "zindle/xmpp/ZinMessage.h"
#include "zindle/xmpp/ZinMucManager.h"
#include "zindle/xmpp/ZinMucRoom.h"
#include "zindle/xmpp/ZinXmppElements.h"

#include <QRegularExpression>
#include <QXmppMucManager.h>
#include <QXmppUtils.h>
#include <QtDebug>

namespace {
// Namespace of the element in which a room is asked to pass invitations on.
const QString mucUserNamespace = QStringLiteral("http://jabber.org/protocol/muc#user");

// Works by pattern, not by parsing: each stretch from a "<" to the next ">" goes, a "<" that is
// not closed stays, and entities are not decoded.
QString withoutTags(QString text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    return text.remove(tag);
}

QXmppElement textElement(const QString &name, const QString &text)
{
    QXmppElement element;
    element.setTagName(name);
    element.setValue(text);
    return element;
}
} // namespace

// The connection may be null; names then come out empty and nothing is rendered.
ChatRoom::ChatRoom(const QString &jid, ZinDiscoveryItem::Privacy privacy, ServerConnection *serverConnection)
    : Conversation(jid, serverConnection, QXmppMessage::GroupChat)
    , m_participants(new ParticipantsModel(serverConnection ? serverConnection->roster() : nullptr, privacy, this))
    , m_roomPrivacy(privacy)
{
    m_initialHistoryHtml.reserve(4096);
    // The own account is in no roster: it goes by its profile's name.
    m_participants->setAccountNames([this](const QString &bareJid) {
        // Looked up at every call instead of captured. The "this->" is needed because the
        // constructor's parameter of the same name hides the method.
        ServerConnection *hub = this->serverConnection();
        if (!hub)
            return QString();
        if (hub->isMe(bareJid))
            return hub->profiles()->myProfile().name();
        return hub->roster() ? hub->roster()->name(bareJid) : QString();
    });
    // The name given above for the own account depends on the profile, so a change there has to
    // reach the model.
    if (serverConnection && serverConnection->profiles())
        connect(serverConnection->profiles(), &ProfileManager::myProfileChanged, m_participants,
                &ParticipantsModel::forgetAccountNames);
}

ChatRoom::~ChatRoom()
{
    // Detaches while the participants model, a child object, still exists: children are deleted
    // only later, in the QObject destructor.
    releaseMucRoom();
}

// The part join() and createRoom() share. The nickname has to be set before any joining, because
// the room is entered under it; null when the manager hands out no room.
ZinMucRoom *ChatRoom::addRoom(ZinMucManager *mucManager, const QString &nick)
{
    ZinMucRoom *room = mucManager->addRoom(jid());
    if (!room)
        return nullptr;
    room->setPrivacy(m_roomPrivacy);
    room->mucRoom()->setNickName(nick);
    return room;
}

void ChatRoom::join(ZinMucManager *mucManager, const QString &nick)
{
    qDebug() << "Joining" << jid();
    ZinMucRoom *room = addRoom(mucManager, nick);
    if (!room)
        return;
    // The room's reply arrives through the event loop, so the signals that setMucRoom() connects
    // afterwards still catch it.
    room->mucRoom()->join();
    setMucRoom(room);
}

// Takes the place of the library's join(): the presence is built by hand because it has to carry
// the room's name, privacy and topic.
void ChatRoom::createRoom(ZinMucManager *mucManager, const QString &nick, const QString &name, const QString &topic)
{
    qDebug() << "Creating room" << jid();
    ServerConnection *hub = serverConnection();
    ZinMucRoom *room = addRoom(mucManager, nick);
    if (!hub || !room)
        return;

    QXmppPresence presence;
    presence.setType(QXmppPresence::Available);
    presence.setAvailableStatusType(hub->presenceStatus());
    // A room is entered by a presence to the address the user will have in it: the room's JID, a
    // slash, the nickname.
    presence.setTo(jid() + QLatin1Char('/') + nick);
    presence.setMucSupported(true);
    QXmppElement settings = ZinXmppElements::make(QStringLiteral("x"), ServiceNamespaces::roomInfo());
    settings.appendChild(textElement(QStringLiteral("name"), name));
    // Any privacy other than Public, PrivacyUnset included, goes out as private.
    settings.appendChild(textElement(QStringLiteral("privacy"), ZinDiscoveryItem::privacyText(
                                                                    m_roomPrivacy == ZinDiscoveryItem::Public
                                                                        ? ZinDiscoveryItem::Public
                                                                        : ZinDiscoveryItem::Private)));
    // An empty topic leaves the element out instead of sending an empty one.
    if (!topic.isEmpty())
        settings.appendChild(textElement(QStringLiteral("topic"), topic));
    presence.setExtensions({settings});
    hub->sendPacket(presence);
    qDebug() << "sending packet" << presence.extensions().size() << room->mucRoom()->isJoined();
    setMucRoom(room);
}

// The one place where the room object changes; null detaches. The two pointers are set together
// here, so code that has checked one may rely on the other having been set with it.
void ChatRoom::setMucRoom(ZinMucRoom *room)
{
    if (m_mucRoom) {
        // Disconnected before leaving, so that the old room's farewell is not taken for news about
        // the new one.
        m_mucRoom->disconnect(this);
        if (m_zinRoom)
            m_zinRoom->disconnect(this);
        m_mucRoom->leave();
    }
    m_zinRoom = room;
    m_mucRoom = room ? room->mucRoom() : nullptr;
    // Comes before the early return, so the participants model lets go of the old room on a
    // release too.
    m_participants->setRoom(m_mucRoom);
    // A release ends here and leaves m_pageShown and the shown ids as they are, which is what lets
    // a later join merge into the page.
    if (!room)
        return;
    // A rejoin keeps what the page shows; its join-time history only adds what is missing, and
    // an older page asked for before the outage is asked for again once that history is in.
    if (!m_pageShown)
        resetBacklog();
    m_initialHistoryHtml.clear();
    QXmppMucRoom *mucRoom = room->mucRoom();
    connect(mucRoom, &QXmppMucRoom::messageReceived, this, &ChatRoom::onMessageReceived);
    connect(mucRoom, &QXmppMucRoom::subjectChanged, this, &ChatRoom::onTopicChanged);
    connect(mucRoom, &QXmppMucRoom::nameChanged, this, &ChatRoom::setName);
    connect(mucRoom, &QXmppMucRoom::joined, this, &ChatRoom::isJoinedChanged);
    connect(mucRoom, &QXmppMucRoom::left, this, &ChatRoom::isJoinedChanged);
    connect(mucRoom, &QXmppMucRoom::participantAdded, this, &ChatRoom::someoneJoined);
    connect(mucRoom, &QXmppMucRoom::participantRemoved, this, &ChatRoom::someoneLeft);
    connect(mucRoom, &QXmppMucRoom::kicked, this, &ChatRoom::meKicked);
    // Comes from the service's wrapper, not from the library's room, and ends the collecting of
    // the join-time history.
    connect(room, &ZinMucRoom::backlogReceived, this, &ChatRoom::initialBacklogFinished);
}

void ChatRoom::releaseMucRoom()
{
    if (!m_mucRoom)
        return;
    // Kept in a local because setMucRoom(nullptr) clears the member. Deletion is deferred, so a
    // release from within one of the room's own signals does not destroy the sender under it.
    QXmppMucRoom *room = m_mucRoom;
    setMucRoom(nullptr);
    room->deleteLater();
}

// 0 stands for "no number": without a connection or a room list, and when the list's text is not a
// plain number. "123" gives 123, "12a" and an empty text give 0.
unsigned ChatRoom::webId() const
{
    ServerConnection *hub = serverConnection();
    if (!hub || !hub->roomList())
        return 0;
    bool isNumber = false;
    const unsigned id = hub->roomList()->webId(jid()).toUInt(&isNumber);
    return isNumber ? id : 0;
}

void ChatRoom::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    qDebug() << "emitting name changed";
    emit nameChanged(name);
    // The signal with the name hides the base class's signal without arguments, hence the
    // qualified call; listeners of either kind are served.
    emit Conversation::nameChanged();
}

ZinDiscoveryItem::Privacy ChatRoom::privacy() const
{
    return m_zinRoom ? m_zinRoom->privacy() : ZinDiscoveryItem::PrivacyUnset;
}

// Without a room attached the privacy is unset, which shows the lock here but the people icon in
// defaultIconQrc().
QString ChatRoom::iconQrc() const
{
    return privacy() == ZinDiscoveryItem::Public ? QStringLiteral("qrc:/icons/people.png")
                                                 : QStringLiteral("qrc:/icons/lock.png");
}

QString ChatRoom::defaultIconQrc() const
{
    return privacy() == ZinDiscoveryItem::Private ? QStringLiteral("qrc:/icons/lock.png")
                                                  : QStringLiteral("qrc:/icons/people.png");
}

// Anything not known to be public, a room not attached included, follows the setting for private
// rooms.
bool ChatRoom::notificationsEnabled() const
{
    return privacy() == ZinDiscoveryItem::Public ? Settings::instance()->notifyForOpen()
                                                 : Settings::instance()->notifyForPrivate();
}

bool ChatRoom::mentionsEveryone(const QString &body) const
{
    // What has to follow the word: "@all, hi" matches, "@allow" does not.
    static const QString delimiter = QStringLiteral("[\\s,<>~!?@#$%^&*()=+\\[\\]{}|:;/.\\-_'\"]");
    static const QRegularExpression allOrHere(QStringLiteral("@(all|here)") + delimiter,
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression all(QStringLiteral("@all") + delimiter, QRegularExpression::CaseInsensitiveOption);
    ServerConnection *hub = serverConnection();
    const bool online = hub && hub->presenceStatus() == QXmppPresence::Online;
    // Status decides between two ready patterns, so "@here" does not count for a user who is away.
    return (online ? allOrHere : all).match(body).hasMatch();
}

QString ChatRoom::topic() const
{
    return m_mucRoom ? formatTopic(m_mucRoom->subject()) : QString();
}

// Without a connection there is no parser: the topic is then escaped but its links stay plain
// text.
QString ChatRoom::formatTopic(const QString &topic) const
{
    ServerConnection *hub = serverConnection();
    return hub ? hub->parser()->linkify(topic) : htmlEscape(topic);
}

// Emits nothing itself: the new topic shows when the room announces it and onTopicChanged() runs.
void ChatRoom::setTopic(const QString &topic)
{
    if (m_mucRoom)
        m_mucRoom->setSubject(topic);
}

void ChatRoom::onTopicChanged(const QString &uncleanTopic)
{
    emit topicChanged(formatTopic(uncleanTopic));
}

bool ChatRoom::isJoined() const
{
    return m_mucRoom && m_mucRoom->isJoined();
}

bool ChatRoom::isRoomAdmin() const
{
    ServerConnection *hub = serverConnection();
    return hub && hub->roomList()->isRoomAdmin(jid());
}

QString ChatRoom::guestUrl() const
{
    ServerConnection *hub = serverConnection();
    return hub ? hub->roomList()->guestUrl(jid()) : QString();
}

void ChatRoom::setGuestAccess(bool on)
{
    if (ServerConnection *hub = serverConnection())
        hub->roomList()->setGuestAccess(jid(), on);
}

// Shows the block first and sends second, both under the same id, which is returned so that the
// block can be found again. Empty without a connection.
QString ChatRoom::sendMessage(const QString &text)
{
    ServerConnection *hub = serverConnection();
    if (!hub)
        return QString();
    const QXmppMessage message = createMessage(text);
    // A correction such as "s/old/new" gets a block of its own unless the edit reported the
    // outcome 1; it is sent to the room in either case. The block has to exist before
    // sendOwnMessage(), which may soon report the id as not sent.
    if (!dispatchNinjas(hub->userId(), text))
        emit appendMessage(hub->parser()->messageToHtml(message, hub->profiles()->myProfile().name(), nullptr, hub->userId()));
    // The room's copy of it replaces the block.
    sendOwnMessage(message);
    return message.id();
}

// The state belongs to the attached room object, not to the conversation, so without a room the
// history counts as incomplete.
bool ChatRoom::historyComplete() const
{
    return m_zinRoom && m_zinRoom->haveBacklog();
}

QString ChatRoom::render(const QXmppMessage &message, const QByteArray &userId, const QString &senderName) const
{
    ServerConnection *hub = serverConnection();
    return hub ? hub->parser()->messageToHtml(message, senderName, nullptr, userId) : QString();
}

// The stamped account goes in without its resource; the nickname, which is the resource of the
// occupant's JID, goes along as the second argument.
QString ChatRoom::senderName(const QXmppMessage &message) const
{
    const QString stamped = QXmppUtils::jidToBareJid(ZinMessage(message).fromJid());
    if (stamped.isEmpty())
        return m_participants->occupantName(message.from());
    return m_participants->personName(stamped, QXmppUtils::jidToResource(message.from()));
}

// Sorts each message by two questions: is the join-time history complete, and if so, does a stamp
// together with a pending request make it part of an older page? A message without a stamp is live
// even while a request runs. The blocks of an older page are collected here one by one and reach
// the page together when the answering IQ arrives and historyAnswered() runs.
void ChatRoom::onMessageReceived(const QXmppMessage &message)
{
    if (!serverConnection() || !m_mucRoom)
        return;
    const QDateTime stamp = message.stamp();
    const QDateTime serviceStamp = ZinMessage(message).zinStamp();
    // The key of the block in the older page: the service's own stamp if it has one, else the
    // message's.
    const QDateTime sortStamp = serviceStamp.isValid() ? serviceStamp : stamp;
    const QByteArray userId = Utils::userIdFromJid(m_mucRoom->participantFullJid(message.from()));
    const QString sender = senderName(message);

    // Tested first, because such a message becomes a line with a text of its own and goes the same
    // ways separately.
    if (ZinMessage(message).guestUrlStatusChange()) {
        onGuestAccessChanged(message, sortStamp);
    } else if (historyComplete()) {
        if (stamp.isValid() && historyRequestPending()) {
            // A message the page has already is reported instead of inserted: a page of nothing
            // but known messages must not look like the start of the history.
            if (markShown(message))
                m_backlogPage.insert(sortStamp, render(message, userId, sender));
            else
                skipBacklogMessage();
        } else {
            // The result is not asked for: a live message is processed in any case, and the mark
            // keeps later history from repeating it.
            markShown(message);
            processMessage(message, sender, userId);
        }
    } else if (takeOwnEcho(message)) {
        // Sent just before a rejoin: the copy in the history replaces the block shown at sending.
        markShown(message);
        // A correction was dealt with when it was sent, so its copy changes no block.
        if (!matchNinjas(message.body()).hasMatch())
            emit updateMessage(message.id(), render(message, userId, sender));
    } else if (!message.body().isEmpty() && markShown(message)) {
        // The body is tested before markShown(), so a message without text leaves no mark behind.
        m_initialHistoryHtml += render(message, userId, sender);
        // Live while the room still sends its history: shown with the history, told now.
        if (!stamp.isValid()) {
            // A bare copy with only sender and text, so the tags are taken out here already.
            QXmppMessage notification(message.from(), QString(), withoutTags(message.body()));
            sendNotification(message.from(), notification);
        }
    }
    // Runs for every kind of message, skipped ones too, so that the next request asks for what
    // lies before them. Live messages carry no stamp and do not move it.
    updateOldestStamp(stamp);
}

// An empty guest address means that access was turned off. The line is built as an ordinary group
// message from the same sender, so that render() fills in name and time as for any other.
void ChatRoom::onGuestAccessChanged(const QXmppMessage &message, const QDateTime &sortStamp)
{
    const ZinMessage original(message);
    //: will be prefixed with a user nick
    const QString text = original.guestUrl().isEmpty() ? tr("/me turned off guest access.")
                                                       : tr("/me turned on guest access.");
    QXmppMessage line(message.from(), QString(), text);
    line.setType(QXmppMessage::GroupChat);
    line.setStamp(message.stamp());
    const QString html = render(line, QByteArray(), senderName(message));
    if (!historyComplete()) {
        m_initialHistoryHtml += html;
    } else if (message.stamp().isValid() && historyRequestPending()) {
        // A stamped change during a request is an old one: it gets its line in the page, but
        // guestUrlChanged stays silent, since the address of that time may no longer hold.
        m_backlogPage.insert(sortStamp, html);
    } else {
        emit appendMessage(html);
        emit guestUrlChanged(original.guestUrl());
    }
}

// A message without an id cannot be recognised again: it counts as new each time and leaves no
// record.
bool ChatRoom::markShown(const QXmppMessage &message)
{
    // Ids are the senders' own: only the sender and the id together name one message.
    if (message.id().isEmpty())
        return true;
    // The resource is dropped, so copies stamped with different devices of one account still give
    // the same key.
    const QString key = QXmppUtils::jidToBareJid(senderOf(message)) + QLatin1Char(' ') + message.id();
    if (m_shownMessages.contains(key))
        return false;
    m_shownMessages.insert(key);
    return true;
}

void ChatRoom::initialBacklogFinished()
{
    // The first time even an empty history is passed on; after a rejoin only something that was
    // missing is.
    if (!m_pageShown || !m_initialHistoryHtml.isEmpty())
        emit appendMessage(m_initialHistoryHtml);
    m_initialHistoryHtml.clear();
    m_pageShown = true;
    // Has to wait until here: on reconnecting, askLostHistoryAgain() gives up as long as the
    // join-time history is incomplete.
    askLostHistoryAgain();
}

void ChatRoom::infoMessage(const QString &jid, const QString &text)
{
    ZinMessage message;
    message.setZinType(ZinMessage::Info);
    message.setBody(text);
    // The occupant's JID serves as the id, so the lines about one occupant share it, unlike the
    // numbered ids of sent messages.
    message.setId(jid);
    message.setFrom(jid);
    const QString html = render(message, QByteArray(), m_participants->occupantName(jid));
    qDebug() << "info line" << jid << text;
    emit appendInfoMessage(jid, html);
}

// While a room is being joined, it announces everyone already present; until the roster is
// complete these are not arrivals and get no line.
bool ChatRoom::showsPresenceLines(const QString &occupantJid) const
{
    // The user's own coming and going is no news to the user.
    return Settings::instance()->showPresenceMessages() && m_zinRoom && m_zinRoom->haveRoster()
        && occupantJid != m_mucRoom->jid() + QLatin1Char('/') + m_mucRoom->nickName();
}

void ChatRoom::someoneJoined(const QString &jid)
{
    //: will be prefixed with a user nick
    if (showsPresenceLines(jid))
        infoMessage(jid, tr(" joined the room."));
}

void ChatRoom::someoneLeft(const QString &jid)
{
    // When the connection breaks, the occupants are removed as well; that is not them leaving, so
    // nothing is written while disconnected.
    ServerConnection *hub = serverConnection();
    //: will be prefixed with a user nick
    if (showsPresenceLines(jid) && hub && hub->connectionState() != ServerConnection::DisconnectedState)
        infoMessage(jid, tr(" left the room."));
}

// The JID is that of whoever did the kicking. If that is the own account, the whole conversation
// goes, deferred because the room's signal is still running; otherwise the page stays and shows
// the reason.
void ChatRoom::meKicked(const QString &jid, const QString &reason)
{
    qDebug() << "got kicked by" << jid << reason;
    ServerConnection *hub = serverConnection();
    if (hub && hub->isMe(jid)) {
        deleteLater();
        return;
    }
    infoMessage(jid, tr("You have been kicked for the following reason: ") + reason);
}

// Expects the occupant's JID, as the library takes the nickname to kick from it. No reason is
// given.
void ChatRoom::kickUser(const QString &jid)
{
    if (!m_mucRoom)
        return;
    qDebug() << "kicking" << jid;
    m_mucRoom->kick(jid, QString());
}

// The message goes to the room, which passes the invitations on. Two JIDs give one message whose
// single "x" element holds two "invite" children, each with its own copy of the reason.
void ChatRoom::inviteUsers(const QStringList &jids, const QString &reason)
{
    ServerConnection *hub = serverConnection();
    if (!m_mucRoom || !hub)
        return;
    QXmppMessage message;
    // Normal, not GroupChat: it is a request to the room and not a line for its occupants.
    message.setType(QXmppMessage::Normal);
    message.setTo(jid());
    message.setFrom(QXmppUtils::jidToBareJid(hub->profiles()->myProfile().jid()));
    QXmppElement x = ZinXmppElements::make(QStringLiteral("x"), mucUserNamespace);
    for (const QString &invitee : jids) {
        QXmppElement invite;
        invite.setTagName(QStringLiteral("invite"));
        invite.setAttribute(QStringLiteral("to"), invitee);
        invite.appendChild(textElement(QStringLiteral("reason"), reason));
        x.appendChild(invite);
    }
    message.setExtensions({x});
    hub->sendPacket(message);
}
