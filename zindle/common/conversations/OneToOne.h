// The conversation with one other user; its object name is the peer's bare JID.
#pragma once

#include "zindle/common/conversations/ChatStateSmoother.h"
#include "zindle/common/Profile.h"
#include "zindle/common/conversations/Conversation.h"

#include <QPair>
#include <QSet>
#include <QXmppElement.h>

class OneToOne : public Conversation
{
    Q_OBJECT

public:
    OneToOne(const QString &jid, ServerConnection *serverConnection,
             ChatStateSmoother::Clock clock = ChatStateSmoother::defaultClock());
    // Tells the peer that the conversation was closed.
    ~OneToOne() override;

    // The peer's id: the last part of the JID's user part.
    unsigned webId() const override;
    // The peer's roster name.
    QString name() const override;
    // The icon of the peer's presence.
    QString iconQrc() const override;
    QString defaultIconQrc() const override;
    QString sendMessage(const QString &text) override;
    bool notificationsEnabled() const override;

    // firstMessage: the conversation was just opened for this message.
    void onMessageReceived(const QXmppMessage &message, bool firstMessage);
    void setOthersChatState(QXmppMessage::State state);
    // Sends the own chat state when it changed.
    void setMyChatState(QXmppMessage::State state);
    // Starts the conversation's history over (the session came back).
    void reloadHistory();
    // Marks a one-to-one message so that the service sends the sender a copy.
    static QXmppElement echoElement();

    // The peer's profile: empty until the profile manager delivered it (profileRetrieved).
    Profile profile() const { return m_profile; }
    // The peer's presence code and status text in the roster.
    int presenceStatus() const;
    QString statusText() const;

    bool initialBacklogDone() const { return m_initialBacklogDone; }
    // Set while the conversation was opened by an incoming message shown as "firstmessage".
    bool firstMessagePending() const { return m_firstMessagePending; }
    void setFirstMessagePending(bool pending) { m_firstMessagePending = pending; }

signals:
    // The peer's presence changed.
    void presenceChanged();
    void othersChatStateChanged(QXmppMessage::State state);
    void initialBacklogReceived();
    void profileRetrieved();

protected:
    void historyAnswered() override;
    void historyRefused() override;

private slots:
    void onProfileRetrieved(const Profile &profile);

private:
    void requestInitialHistory();
    void sendChatState(QXmppMessage::State state);

    ChatStateSmoother *m_peerChatState;
    Profile m_profile;
    QXmppMessage::State m_ownChatState = QXmppMessage::Active;
    bool m_initialBacklogDone = false;
    bool m_firstMessagePending = false;
    QString m_firstMessageBody;
    QString m_lastHistoryBody;
    // Live messages shown while the initial history loads, by sender and service stamp: the
    // history may bring them again.
    QSet<QPair<QString, qint64>> m_shownDuringHistory;
    mutable QString m_cachedName;
};
