// Base of every conversation shown as one chat page: a room or a one-to-one chat, identified
// by the bare JID of the room or the peer. Created with its session as Qt parent; the tab
// page that shows it takes it over.
//
// It owns what both kinds share: outgoing stanzas and the copies of them that come back,
// the live message path to the views, notifications (queued until a view is bound),
// corrections, and paging older history in from the service.
#pragma once

#include "zindle/common/conversations/ConversationView.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QRegularExpressionMatch>
#include <QString>
#include <QXmppIq.h>
#include <QXmppMessage.h>

class QTimer;
class ServerConnection;

class Conversation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString jid READ jid NOTIFY jidChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString iconQrc READ iconQrc NOTIFY iconQrcChanged)
    Q_PROPERTY(bool hasUnreadMessage READ hasUnreadMessage NOTIFY hasUnreadMessageChanged)
    Q_PROPERTY(bool wasMentioned READ wasMentioned NOTIFY wasMentionedChanged)

public:
    // How long a sent message waits for the service's copy before it counts as not sent.
    static constexpr int defaultEchoTimeoutMs = 8000;
    // How long a history request may stay unanswered before paging may ask again.
    static constexpr int defaultHistoryTimeoutMs = 30000;

    Conversation(const QString &jid, ServerConnection *serverConnection, QXmppMessage::Type messageType);

    QString jid() const { return m_jid; }
    // The service's numeric id of the room or user; 0 when not known.
    virtual unsigned webId() const = 0;
    // Sends the text and returns the id its block is shown under.
    virtual QString sendMessage(const QString &text) = 0;
    // The name the user sees for the conversation.
    virtual QString name() const = 0;
    // Resource URLs of the icon shown in lists, and of its fallback.
    virtual QString iconQrc() const = 0;
    virtual QString defaultIconQrc() const = 0;
    // Whether new messages alert the user without a mention.
    virtual bool notificationsEnabled() const = 0;
    virtual bool mentionsEveryone(const QString &body) const;

    QPointer<ServerConnection> serverConnection() const { return m_serverConnection; }
    int sequenceNumber() const { return m_sequenceNumber; }

    bool hasUnreadMessage() const { return m_hasUnreadMessage; }
    void setHasUnreadMessage(bool unread);
    bool wasMentioned() const { return m_wasMentioned; }
    void setWasMentioned(bool mentioned);

    // Binds the view and hands it the notifications queued so far, oldest first.
    void setView(ConversationView *view);
    void sendNotification(const QString &sender, const QXmppMessage &message);

    QXmppMessage createMessage(const QString &text);
    // Corrections: "s/old/new/" (the last slash optional).
    static QRegularExpressionMatch matchNinjas(const QString &text);
    // Asks the page to apply a correction; true when it did.
    bool dispatchNinjas(const QByteArray &userId, const QString &text);
    // Written by the page while ninjaEdit is being emitted: 1 applied, 2 refused.
    void setNinjaOutcome(int outcome) { m_ninjaOutcome = outcome; }

    void resetBacklog();
    void updateOldestStamp(const QDateTime &stamp);
    bool historyRequestPending() const { return !m_pendingHistoryRequestId.isEmpty(); }
    // An answered page brought nothing: there is no older history to ask for.
    bool startOfHistoryReached() const { return m_startOfHistoryReached; }

    void setEchoTimeout(int ms) { m_echoTimeoutMs = ms; }
    // Also shortens or lengthens a pending request's wait.
    void setHistoryTimeout(int ms);

    static QString stripInvalidXmlChars(const QString &text);

public slots:
    // Requests the next older page of history; one request at a time.
    void retrieveMoreBacklog();

signals:
    void appendMessage(const QString &html);
    void updateMessage(const QString &id, const QString &html);
    void prependMessage(const QString &html);
    void ninjaEdit(const QByteArray &userId, const QString &original, const QString &replacement);
    void jidChanged();
    void nameChanged();
    void hasUnreadMessageChanged();
    void wasMentionedChanged();
    void iconQrcChanged();
    void refreshSidebar();
    void clearBacklog();
    // A sent message never came back from the service (lost on the way, or sent offline).
    void messageNotSent(const QString &id);

protected:
    // Renders the message and shows it: the copy of a message we sent replaces its block,
    // anything else is appended and notified.
    void processMessage(const QXmppMessage &message, const QString &senderName, const QByteArray &userId);
    // Sends a stanza from createMessage and waits for the service's copy of it.
    void sendOwnMessage(const QXmppMessage &message);
    // True when the message is the service's copy of one we sent and still wait for.
    bool isOwnEcho(const QXmppMessage &message) const;
    // The same, and stops waiting for that copy.
    bool takeOwnEcho(const QXmppMessage &message);
    // The real sender when the service named one, else the stanza's from.
    static QString senderOf(const QXmppMessage &message);

    // Sends a history request that replaces any pending one; historyAnswered (or, for an
    // error, historyRefused) follows its answer unless the request times out first.
    void sendHistoryRequest(const QDateTime &before);
    // The pending request was answered: shows the collected page at the top.
    virtual void historyAnswered();
    // The service answered the pending request with an error.
    virtual void historyRefused();
    // A message of the pending page that the page shows already.
    void skipBacklogMessage() { ++m_backlogMessagesShownAlready; }
    // Sends the pending request again when its stream went down before the answer, the session
    // is back and the conversation may take the answer.
    void askLostHistoryAgain();
    // False while an answer could not be told apart from what the conversation receives now.
    virtual bool readyForHistoryRequests() const { return true; }

    QString m_initialHistoryHtml;
    QMultiMap<QDateTime, QString> m_backlogPage;

private slots:
    void onIqReceived(const QXmppIq &iq);

private:
    bool mentions(const QString &body) const;
    void forgetSentId(const QString &id);
    void endHistoryRequest();
    void onSessionLost();

    const QString m_jid;
    const QPointer<ServerConnection> m_serverConnection;
    const QXmppMessage::Type m_messageType;
    const int m_sequenceNumber;
    ConversationView *m_view = nullptr;
    QList<MessageNotification> m_queuedNotifications;
    bool m_hasUnreadMessage = false;
    bool m_wasMentioned = false;
    QDateTime m_oldestStamp;
    QString m_pendingHistoryRequestId;
    QDateTime m_pendingHistoryBefore;
    // The pending request's stream went down: no answer can come until it is sent again.
    bool m_historyRequestLost = false;
    bool m_startOfHistoryReached = false;
    int m_backlogMessagesShownAlready = 0;
    QTimer *m_historyTimer;
    int m_historyTimeoutMs = defaultHistoryTimeoutMs;
    QHash<QString, QTimer *> m_sentWaitingForEcho;
    // Sent messages whose blocks were marked as not sent; the service may still copy them back.
    QSet<QString> m_markedNotSent;
    int m_echoTimeoutMs = defaultEchoTimeoutMs;
    int m_ninjaOutcome = 0;
};
