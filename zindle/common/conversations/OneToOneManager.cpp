/*
 * Keeps at most one open conversation per bare JID in m_conversations and routes incoming messages
 * to it. onMessageReceived first lets hasCallInvite take messages with call elements, then handles
 * closing, late history and ordinary chat, and last updates the peer's chat state. Conversations
 * are created through startOneToOne, and an entry leaves the map when another device of the user
 * closes the chat or when the object is destroyed.
 */
#include "zindle/common/conversations/OneToOneManager.h"

#include "zindle/common/conversations/OneToOne.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/ServiceNamespaces.h"
#include "zindle/xmpp/ZinMessage.h"

#include <QXmppUtils.h>
#include <QtDebug>

// The connection becomes the QObject parent, so the manager is deleted along with it.
OneToOneManager::OneToOneManager(ServerConnection *serverConnection)
    : QObject(serverConnection)
    , m_serverConnection(serverConnection)
{
}

// Returns the open conversation or creates one. The JID is reduced to its bare form, so different
// resources of one peer share a conversation.
OneToOne *OneToOneManager::startOneToOne(const QString &jid)
{
    const QString bareJid = QXmppUtils::jidToBareJid(jid);
    if (OneToOne *existing = m_conversations.value(bareJid))
        return existing;
    qDebug() << "starting conversation with" << bareJid;
    auto *conversation = new OneToOne(bareJid, m_serverConnection);
    connect(conversation, &QObject::destroyed, this, &OneToOneManager::onOneToOneDestroyed);
    // Inserted before the signals, so that a slot that looks up the peer or calls startOneToOne
    // again gets this conversation and not a second one.
    m_conversations.insert(bareJid, conversation);
    emit oneToOneStarted(conversation);
    emit conversationStarted(conversation);
    return conversation;
}

bool OneToOneManager::hasConversation(const QString &jid) const
{
    return m_conversations.contains(QXmppUtils::jidToBareJid(jid));
}

QString OneToOneManager::callNamespace()
{
    return ServiceNamespaces::call();
}

// Returns true when the message carries a call element, even if that element is ignored, so that
// the caller does not go on to treat it as chat. The call signals are emitted from here.
bool OneToOneManager::hasCallInvite(const QXmppMessage &message)
{
    qDebug() << "checking message";
    const QString caller = QXmppUtils::jidToBareJid(message.from());
    QXmppElement callElement;
    for (const QXmppElement &extension : message.extensions()) {
        if (extension.tagName() == QLatin1String("x"))
            callElement = extension;
    }
    if (callElement.isNull() || callElement.attribute(QStringLiteral("xmlns")) != callNamespace())
        return false;

    // An error reply brings back an element this side sent, so "caller" is then the user who was
    // called. A returned call is reported through callError with the error's text.
    const bool bounced = message.type() == QXmppMessage::Error;
    // Apart from errors, only chat messages can signal a call. A call element in a room message,
    // for instance, is logged and consumed without ringing.
    if (!isFromPeer(message) || (!bounced && message.type() != QXmppMessage::Chat)) {
        qDebug() << "call element ignored" << message.type() << message.from();
        return true;
    }
    if (!callElement.firstChildElement(QStringLiteral("call")).isNull()) {
        qDebug() << "ringing" << message.type();
        if (bounced)
            emit callError(caller, message.error().text());
        else
            emit ringing(caller);
    } else if (bounced) {
        // Our own hang-up or decline came back undelivered: the peer said nothing.
        qDebug() << "call element returned" << caller;
    } else if (!callElement.firstChildElement(QStringLiteral("hangup")).isNull()) {
        qDebug() << "hanging up" << caller;
        emit hangingUp(caller);
    } else if (!callElement.firstChildElement(QStringLiteral("decline")).isNull()) {
        qDebug() << "decline" << caller;
        emit declinedCall(caller);
    }
    return true;
}

bool OneToOneManager::isFromPeer(const QXmppMessage &message) const
{
    // A room's occupants all speak under the room's JID, and history is what was said before:
    // neither is the peer calling now. Nor is the user, from another device.
    return !message.stamp().isValid() && QXmppUtils::jidToDomain(message.from()) != m_serverConnection->mucHost()
        && !m_serverConnection->isMe(message.from());
}

bool OneToOneManager::isHistoryWithoutConversation(const QXmppMessage &message, const QString &peer) const
{
    // Stored history comes stamped and without id, and only in answer to a conversation's
    // request: when that conversation was closed meanwhile, it must not open a new one.
    return message.stamp().isValid() && message.id().isEmpty() && !m_conversations.value(peer);
}

// The order of the branches matters: a gone state is handled before the body is looked at, and
// late history is dropped before startOneToOne could open a conversation for it.
void OneToOneManager::onMessageReceived(const QXmppMessage &message)
{
    if (hasCallInvite(message) || message.type() != QXmppMessage::Chat)
        return;
    const bool sentByMe = m_serverConnection->isMe(message.from());
    // A copy of the user's own message has the user as sender, so the peer is then the addressee.
    const QString peer = QXmppUtils::jidToBareJid(sentByMe ? message.to() : message.from());
    // Only the service names the real sender; it removes the name from what users send.
    const bool fromMyOtherDevice = m_serverConnection->isMe(ZinMessage(message).fromJid());

    if (message.state() == QXmppMessage::Gone) {
        if (fromMyOtherDevice) {
            qDebug() << "we got a gone state";
            // Taken out of the map at once, because deleteLater deletes only later; the lookup at
            // the end of this method then finds nothing. A gone state from the peer leaves the
            // conversation open.
            if (OneToOne *conversation = m_conversations.take(peer))
                conversation->deleteLater();
        }
    } else if (isHistoryWithoutConversation(message, peer)) {
        qDebug() << "history for the closed conversation with" << peer << "dropped";
    } else if (fromMyOtherDevice || !message.body().isEmpty()) {
        // Has to be read before startOneToOne, which inserts the peer and would make this false
        // every time.
        const bool firstMessage = !m_conversations.contains(peer);
        OneToOne *conversation = startOneToOne(peer);
        // A message without body from the user's other device opens the conversation but adds
        // nothing to it.
        if (!message.body().isEmpty())
            conversation->onMessageReceived(message, firstMessage);
        conversation->setOthersChatState(QXmppMessage::Active);
    }

    // Also reached by messages without body, so a Composing state changes a conversation that is
    // already open but does not open one. States other than Composing count as Active.
    if (OneToOne *conversation = m_conversations.value(peer))
        conversation->setOthersChatState(message.state() == QXmppMessage::Composing ? QXmppMessage::Composing
                                                                                     : QXmppMessage::Active);
}

// The JID is looked up as given, so it has to be bare. The signal carries no status; listeners
// read it through presenceStatus() and statusText().
void OneToOneManager::onPresenceChanged(const QString &jid)
{
    OneToOne *conversation = m_conversations.value(jid);
    if (!conversation)
        return;
    qDebug() << jid << "has its presence changed OneToOneManager::onPresenceChanged";
    emit conversation->presenceChanged();
}

void OneToOneManager::onOneToOneDestroyed(QObject *conversation)
{
    // By the time destroyed is emitted only the QObject part is left, so the key comes from the
    // object name, as jid() can no longer be called.
    const int removed = m_conversations.remove(conversation->objectName());
    qDebug() << "removed 1:1" << removed << conversation << conversation->objectName();
}
