// The session's one-to-one conversations, at most one per peer's bare JID, and the router of
// the session's chat messages to them.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QXmppMessage.h>

class Conversation;
class OneToOne;
class ServerConnection;

class OneToOneManager : public QObject
{
    Q_OBJECT

public:
    explicit OneToOneManager(ServerConnection *serverConnection);

    // The live conversation of the bare JID, or a new one.
    Q_INVOKABLE OneToOne *startOneToOne(const QString &jid);
    // Also true for an entry whose conversation is already gone.
    Q_INVOKABLE bool hasConversation(const QString &jid) const;
    // True when the message carries a call element. Its signal is emitted only for a live chat
    // message from the peer (or our own call returned as an error).
    bool hasCallInvite(const QXmppMessage &message);
    static QString callNamespace();

public slots:
    void onMessageReceived(const QXmppMessage &message);
    void onPresenceChanged(const QString &jid);

signals:
    void oneToOneStarted(OneToOne *conversation);
    void conversationStarted(Conversation *conversation);
    void ringing(const QString &jid);
    void hangingUp(const QString &jid);
    void declinedCall(const QString &jid);
    void callError(const QString &jid, const QString &errorText);

private slots:
    void onOneToOneDestroyed(QObject *conversation);

private:
    bool isFromPeer(const QXmppMessage &message) const;
    bool isHistoryWithoutConversation(const QXmppMessage &message, const QString &peer) const;

    QHash<QString, QPointer<OneToOne>> m_conversations;
    ServerConnection *m_serverConnection;
};
