/*
 * Holds what single chats and rooms have in common: sending, recognising the service's copy of an
 * own message, "s/old/new" corrections, notifications and paging back through the history. A sent
 * message waits under its id until its copy replaces the block or a timer reports it as not sent.
 * For history one request at a time is pending; its messages gather in m_backlogPage and the
 * answering IQ releases them as one piece. A request that falls into an outage stays pending and
 * is sent anew when the session is back. Results reach the page as signals.
 */
#include "zindle/common/conversations/Conversation.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/Settings.h"
#include "zindle/common/conversations/MessageParser.h"
#include "zindle/common/conversations/ZindleHistoryRequestIq.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/xmpp/ZinMessage.h"
#include "zindle/xmpp/ZinXmppClient.h"

#include <QRegularExpression>
#include <QTimer>
#include <QtDebug>

namespace {
// Shared by every conversation of the process, so that ids never repeat within a session.
int lastMessageNumber = 0;
// Counts up and is not lowered when a conversation goes, so no number is given twice.
int conversationsConstructed = 0;

const QRegularExpression &ninjaPattern()
{
    // "s/old/new" and "s/old/new/" both give "old" and "new". Neither part may be empty, so
    // "s/old//" is no correction, and text after the last slash is ignored.
    static const QRegularExpression pattern(QStringLiteral("^s\\/([^\\/]+)\\/([^\\/]+)\\/?"));
    return pattern;
}

QString withoutTags(QString text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    return text.remove(tag);
}
} // namespace

Conversation::Conversation(const QString &jid, ServerConnection *serverConnection, QXmppMessage::Type messageType)
    : QObject(serverConnection)
    , m_jid(jid)
    , m_serverConnection(serverConnection)
    , m_messageType(messageType)
    , m_sequenceNumber(conversationsConstructed++)
    , m_historyTimer(new QTimer(this))
{
    m_historyTimer->setSingleShot(true);
    // Giving up clears the pending id: an answer that comes later is ignored, and the next request
    // for more history can go out.
    connect(m_historyTimer, &QTimer::timeout, this, [this] {
        qWarning() << "history request" << m_pendingHistoryRequestId << "of" << m_jid << "timed out";
        endHistoryRequest();
    });
    if (!serverConnection)
        return;
    connect(serverConnection, &ServerConnection::iqReceived, this, &Conversation::onIqReceived);
    connect(serverConnection->client(), &QXmppClient::disconnected, this, &Conversation::onSessionLost);
    connect(serverConnection, &ServerConnection::onlineChanged, this, [this](bool online) {
        if (online)
            askLostHistoryAgain();
    });
}

bool Conversation::mentionsEveryone(const QString &) const
{
    return false;
}

void Conversation::setHasUnreadMessage(bool unread)
{
    if (m_hasUnreadMessage == unread)
        return;
    m_hasUnreadMessage = unread;
    emit hasUnreadMessageChanged();
}

void Conversation::setWasMentioned(bool mentioned)
{
    if (m_wasMentioned == mentioned)
        return;
    m_wasMentioned = mentioned;
    emit wasMentionedChanged();
}

void Conversation::setView(ConversationView *view)
{
    m_view = view;
    while (m_view && !m_queuedNotifications.isEmpty()) {
        // Taken off the queue before delivery, so a view that calls back in here does not get the
        // same notification twice. Without a view the queue stays as it is.
        const MessageNotification queued = m_queuedNotifications.takeFirst();
        qDebug() << "delivering queued MessageNotification from" << queued.sender;
        m_view->onMessageNotification(queued.sender, queued.body, queued.notify);
    }
}

bool Conversation::mentions(const QString &body) const
{
    // With no mention name every "@" would match.
    const QString mentionName = m_serverConnection ? m_serverConnection->myMentionName() : QString();
    if (!mentionName.isEmpty() && body.contains(QLatin1Char('@') + mentionName))
        return true;
    return mentionsEveryone(body);
}

// Decides first whether to alert the user, then hands the message to the view or queues it with
// that decision. The unread mark is independent of it: a message that raises no alert still marks
// the conversation.
void Conversation::sendNotification(const QString &sender, const QXmppMessage &message)
{
    if (!m_serverConnection)
        return;
    QString body = message.body();
    const bool fromSomeoneElse = !m_serverConnection->isMe(sender);
    // Looks at the body as received, before tags are removed below.
    const bool mentioned = Settings::instance()->notifyMentions() && mentions(body);
    const bool notify = (notificationsEnabled() || mentioned) && fromSomeoneElse;
    qDebug() << "notification from" << sender << "someone else:" << fromSomeoneElse;

    if (MessageParser::isSystemHtml(message)) {
        body = withoutTags(body);
        // Such a message leaves no trace here, not even the unread mark.
        if (!MessageParser::shouldNotify(message))
            return;
    }
    if (m_view) {
        qDebug() << "dispatching MessageNotification";
        m_view->onMessageNotification(sender, body, notify);
    } else {
        qDebug() << "queuing MessageNotification";
        m_queuedNotifications.append({sender, body, notify});
    }
    // The conversation the user is looking at has nothing unread.
    if (fromSomeoneElse && m_jid != m_serverConnection->tabModel()->currentJid())
        setHasUnreadMessage(true);
}

QXmppMessage Conversation::createMessage(const QString &text)
{
    QXmppMessage message;
    message.setTo(m_jid);
    message.setType(m_messageType);
    message.setBody(text);
    // The first message of the process gets "message_1". The id names the block on the page and
    // later identifies the service's copy.
    message.setId(QStringLiteral("message_%1").arg(++lastMessageNumber));
    return message;
}

void Conversation::sendOwnMessage(const QXmppMessage &message)
{
    const QString id = message.id();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id] {
        qWarning() << "no copy of" << id << "came back from the service";
        // Must come before the insert below, because it also removes the id from m_markedNotSent.
        forgetSentId(id);
        // A copy that still comes replaces the marked block.
        m_markedNotSent.insert(id);
        emit messageNotSent(id);
    });
    m_sentWaitingForEcho.insert(id, timer);
    // Not sent at all (offline): report it once the caller has shown the block.
    timer->start(m_serverConnection && m_serverConnection->sendPacket(message) ? m_echoTimeoutMs : 0);
}

void Conversation::forgetSentId(const QString &id)
{
    // An id that is not waiting yields null. The deletion is deferred because this also runs
    // inside the timer's own timeout.
    if (QTimer *timer = m_sentWaitingForEcho.take(id))
        timer->deleteLater();
    m_markedNotSent.remove(id);
}

// In a room from() names the occupant; the account stamped by the service, when present, names the
// person.
QString Conversation::senderOf(const QXmppMessage &message)
{
    const QString realSender = ZinMessage(message).fromJid();
    return realSender.isEmpty() ? message.from() : realSender;
}

bool Conversation::isOwnEcho(const QXmppMessage &message) const
{
    const QString id = message.id();
    // The id alone does not do: ids are simple counts, so someone else's message may be
    // "message_5" too.
    return !id.isEmpty() && (m_sentWaitingForEcho.contains(id) || m_markedNotSent.contains(id)) && m_serverConnection
        && m_serverConnection->isMe(senderOf(message));
}

// Works once per message: the id is forgotten, and a second copy counts as an ordinary message.
bool Conversation::takeOwnEcho(const QXmppMessage &message)
{
    if (!isOwnEcho(message))
        return false;
    forgetSentId(message.id());
    return true;
}

QRegularExpressionMatch Conversation::matchNinjas(const QString &text)
{
    // Only a correction is looked over (and logged); a long message costs nothing here.
    if (!text.startsWith(QLatin1String("s/")))
        return QRegularExpressionMatch();
    const QRegularExpressionMatch match = ninjaPattern().match(text);
    qDebug() << "ninja match of" << text << match << ninjaPattern().errorString();
    return match;
}

bool Conversation::dispatchNinjas(const QByteArray &userId, const QString &text)
{
    const QRegularExpressionMatch match = matchNinjas(text);
    if (!match.hasMatch())
        return false;
    // The outcome is set while the signal runs and read right after it, so the receiver has to be
    // connected directly. Reset first, or the result of an earlier correction would be returned.
    m_ninjaOutcome = 0;
    emit ninjaEdit(userId, match.captured(1), match.captured(2));
    qDebug() << "returning true";
    return m_ninjaOutcome == 1;
}

void Conversation::processMessage(const QXmppMessage &message, const QString &senderName, const QByteArray &userId)
{
    if (!m_serverConnection)
        return;
    // Taken before any early return below, so that the copy of a correction also ends its wait and
    // is not reported as not sent.
    const bool ownEcho = takeOwnEcho(message);
    if (matchNinjas(message.body()).hasMatch()) {
        // Our own corrections were applied when they were sent.
        if (!ownEcho)
            dispatchNinjas(userId, message.body());
        return;
    }
    if (message.body().isEmpty())
        return;

    bool hasFile = false;
    const QString html = m_serverConnection->parser()->messageToHtml(message, senderName, &hasFile, userId);
    if (ownEcho) {
        // The block is there already: it is replaced, and an own message raises neither a
        // notification nor a mention.
        emit updateMessage(message.id(), html);
    } else {
        emit appendMessage(html);
        sendNotification(senderOf(message), message);
        if (mentions(message.body()))
            setWasMentioned(true);
    }
    // A file or anything that looks like a web address may belong in the sidebar.
    if (hasFile || (message.body().contains(QLatin1String("http")) && !MessageParser::isSystemHtml(message)))
        emit refreshSidebar();
}

void Conversation::resetBacklog()
{
    // An answer still owed belongs to the old page: paging starts over.
    endHistoryRequest();
    m_backlogPage.clear();
    m_oldestStamp = QDateTime();
    m_startOfHistoryReached = false;
    emit clearBacklog();
}

// An invalid stamp does not displace a valid one, and a later one does not either: after 10:00, a
// 9:30 is taken and an 11:00 is not.
void Conversation::updateOldestStamp(const QDateTime &stamp)
{
    if (!m_oldestStamp.isValid() || (stamp.isValid() && stamp < m_oldestStamp))
        m_oldestStamp = stamp;
}

void Conversation::setHistoryTimeout(int ms)
{
    m_historyTimeoutMs = ms;
    // A request already running gets the whole new span from now on.
    if (m_historyTimer->isActive())
        m_historyTimer->start(ms);
}

void Conversation::retrieveMoreBacklog()
{
    // A pending id blocks further requests, also while a lost one waits for the session.
    if (!m_pendingHistoryRequestId.isEmpty() || m_startOfHistoryReached)
        return;
    sendHistoryRequest(m_oldestStamp);
}

// Starts a page from nothing. The id and the limit are kept before sending: onIqReceived() knows
// the answer by the one, askLostHistoryAgain() repeats the request with the other.
void Conversation::sendHistoryRequest(const QDateTime &before)
{
    if (!m_serverConnection)
        return;
    ZindleHistoryRequestIq request;
    request.setTo(m_jid);
    request.before = before;
    request.chat = m_messageType != QXmppMessage::GroupChat;
    m_backlogPage.clear();
    m_backlogMessagesShownAlready = 0;
    m_pendingHistoryRequestId = request.id();
    m_pendingHistoryBefore = before;
    // Sent while the service is down: it is asked again once the session is back.
    m_historyRequestLost = !m_serverConnection->sendPacket(request);
    if (m_historyRequestLost)
        m_historyTimer->stop();
    else
        m_historyTimer->start(m_historyTimeoutMs);
}

void Conversation::onSessionLost()
{
    if (m_pendingHistoryRequestId.isEmpty())
        return;
    // However long the outage lasts, the request waits for the session instead of timing out.
    m_historyRequestLost = true;
    m_historyTimer->stop();
}

// Called when the session is back and by rooms when their join-time history is in; whichever comes
// last finds every condition met. The repeat has a new id, so an answer to the old one no longer
// counts.
void Conversation::askLostHistoryAgain()
{
    if (!m_historyRequestLost || !m_serverConnection || !m_serverConnection->isConnected()
        || !readyForHistoryRequests())
        return;
    qDebug() << "asking again for the history of" << m_jid << "before" << m_pendingHistoryBefore;
    sendHistoryRequest(m_pendingHistoryBefore);
}

void Conversation::onIqReceived(const QXmppIq &iq)
{
    if (m_pendingHistoryRequestId.isEmpty() || iq.id() != m_pendingHistoryRequestId)
        return;
    if (iq.type() != QXmppIq::Result && iq.type() != QXmppIq::Error)
        return;
    // The service answers for the room or the peer from its bare JID; nobody else may.
    if (iq.from() != m_jid) {
        qWarning() << "history answer" << iq.id() << "from" << iq.from() << "ignored";
        return;
    }
    // Ended before the result is handled, so a view that asks for more as soon as it gets this
    // page is not refused.
    endHistoryRequest();
    if (iq.type() == QXmppIq::Error)
        historyRefused();
    else
        historyAnswered();
}

void Conversation::endHistoryRequest()
{
    m_historyTimer->stop();
    m_pendingHistoryRequestId.clear();
    m_historyRequestLost = false;
}

void Conversation::historyAnswered()
{
    QString html;
    for (const QString &block : qAsConst(m_backlogPage))
        html += block;
    // Only an answer that brought nothing marks the start: with no new blocks but 3 messages
    // already shown, older ones may still follow.
    m_startOfHistoryReached = m_backlogPage.isEmpty() && m_backlogMessagesShownAlready == 0;
    m_backlogPage.clear();
    qDebug() << "prepending backlog" << html.size() << "characters";
    // Sent even when empty, so the view learns that its request is over.
    emit prependMessage(html);
}

void Conversation::historyRefused()
{
    // Says nothing about the start of the history: the next request asks again.
    qWarning() << "history request of" << m_jid << "refused";
    m_backlogPage.clear();
}

QString Conversation::stripInvalidXmlChars(const QString &text)
{
    // Of the control characters below a space, tab, line feed and carriage return stay, as XML
    // allows them. U+FFFD would be allowed too but is removed as well.
    static const QRegularExpression invalid(
        QStringLiteral("[\\x{0}-\\x{8}]|\\x{B}|\\x{C}|[\\x{E}-\\x{1F}]|\\x{FFFD}|\\x{FFFE}|\\x{FFFF}"));
    return QString(text).remove(invalid);
}
