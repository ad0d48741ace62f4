// The conversation of one multi-user room: joining and creating it, its name, topic and
// privacy, group messages, the join-time history held back until the room says it is
// complete, info lines for people coming and going, kicks and invitations.
#pragma once

#include "zindle/common/conversations/Conversation.h"
#include "zindle/xmpp/ZinDiscoveryItem.h"

#include <QPointer>
#include <QSet>
#include <QXmppMucManager.h>
#include <QStringList>

class ParticipantsModel;
class ZinMucManager;
class ZinMucRoom;

class ChatRoom : public Conversation
{
    Q_OBJECT
    Q_PROPERTY(QString topic READ topic WRITE setTopic NOTIFY topicChanged)
    Q_PROPERTY(bool isJoined READ isJoined NOTIFY isJoinedChanged)
    Q_PROPERTY(bool isArchived READ isArchived WRITE setArchived)

public:
    ChatRoom(const QString &jid, ZinDiscoveryItem::Privacy privacy, ServerConnection *serverConnection);
    ~ChatRoom() override;

    void join(ZinMucManager *mucManager, const QString &nick);
    // Joins with the service's room settings, which make the room on its first join.
    void createRoom(ZinMucManager *mucManager, const QString &nick, const QString &name, const QString &topic);
    // Detaches the library's room object (the connection went down); a new join attaches another.
    void releaseMucRoom();
    QXmppMucRoom *mucRoom() const { return m_mucRoom; }

    unsigned webId() const override;
    QString name() const override { return m_name; }
    QString sendMessage(const QString &text) override;
    QString iconQrc() const override;
    QString defaultIconQrc() const override;
    bool notificationsEnabled() const override;
    // "@all" always, "@here" while the own status is online; either followed by a delimiter.
    bool mentionsEveryone(const QString &body) const override;

    // The room object's privacy; unset without one.
    ZinDiscoveryItem::Privacy privacy() const;
    QString topic() const;
    // Escapes the raw topic for the page and marks up its links.
    QString formatTopic(const QString &topic) const;
    bool isJoined() const;
    bool isArchived() const { return m_isArchived; }
    void setArchived(bool archived) { m_isArchived = archived; }
    ParticipantsModel *participants() const { return m_participants; }
    bool isRoomAdmin() const;
    QString guestUrl() const;
    void setGuestAccess(bool on);
    // One invitation message for all of them.
    void inviteUsers(const QStringList &jids, const QString &reason);
    void infoMessage(const QString &jid, const QString &text);

public slots:
    void setName(const QString &name);
    void setTopic(const QString &topic);
    void kickUser(const QString &jid);

signals:
    void topicChanged(const QString &subject);
    void nameChanged(const QString &name);
    void appendInfoMessage(const QString &participantJid, const QString &html);
    void isJoinedChanged();
    void guestUrlChanged(const QString &url);

private slots:
    void onMessageReceived(const QXmppMessage &message);
    void someoneJoined(const QString &jid);
    void someoneLeft(const QString &jid);
    void meKicked(const QString &jid, const QString &reason);
    void initialBacklogFinished();
    void onTopicChanged(const QString &uncleanTopic);

protected:
    // The join-time history is in: what comes later is live or an older page.
    bool readyForHistoryRequests() const override { return historyComplete(); }

private:
    ZinMucRoom *addRoom(ZinMucManager *mucManager, const QString &nick);
    void setMucRoom(ZinMucRoom *room);
    bool historyComplete() const;
    // Records the message as shown; false when the page shows it already.
    bool markShown(const QXmppMessage &message);
    bool showsPresenceLines(const QString &occupantJid) const;
    QString render(const QXmppMessage &message, const QByteArray &userId, const QString &senderName = QString()) const;
    // The name a message shows (ParticipantsModel::personName): the account is the one the
    // service stamps on the message, so a sender who has left is still known, else the
    // occupant's.
    QString senderName(const QXmppMessage &message) const;
    void onGuestAccessChanged(const QXmppMessage &message, const QDateTime &sortStamp);

    QString m_name;
    QPointer<QXmppMucRoom> m_mucRoom;
    QPointer<ZinMucRoom> m_zinRoom;
    ParticipantsModel *m_participants;
    const ZinDiscoveryItem::Privacy m_roomPrivacy;
    bool m_isArchived = false;
    // The join-time history has been shown once; rejoins merge into the page from then on.
    bool m_pageShown = false;
    // Sender and stanza id of every message on the page.
    QSet<QString> m_shownMessages;
};
