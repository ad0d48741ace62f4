#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QXmppDiscoveryIq.h>

// A discovery item of the room directory with the service's extra fields.
class ZinDiscoveryItem : public QXmppDiscoveryIq::Item
{
public:
    enum Privacy { PrivacyUnset = 0, Public = 1, Private = 2 };

    ZinDiscoveryItem(const QXmppDiscoveryIq::Item &item = QXmppDiscoveryIq::Item());

    Privacy privacy() const { return m_privacy; }
    void setPrivacy(Privacy privacy) { m_privacy = privacy; }
    QString topic() const { return m_topic; }
    void setTopic(const QString &topic) { m_topic = topic; }
    QString owner() const { return m_owner; }
    void setOwner(const QString &owner) { m_owner = owner; }
    // "deleted" marks a removed room.
    QString status() const { return m_status; }
    void setStatus(const QString &status) { m_status = status; }
    QString guestUrl() const { return m_guestUrl; }
    void setGuestUrl(const QString &guestUrl) { m_guestUrl = guestUrl; }
    bool archived() const { return m_archived; }
    void setArchived(bool archived) { m_archived = archived; }
    unsigned participantCount() const { return m_participantCount; }
    void setParticipantCount(unsigned count) { m_participantCount = count; }
    QDateTime lastActive() const { return m_lastActive; }
    void setLastActive(const QDateTime &lastActive) { m_lastActive = lastActive; }
    // The service's id of the room.
    QByteArray zinId() const { return m_zinId; }
    void setZinId(const QByteArray &id) { m_zinId = id; }

    static Privacy privacyFromText(const QString &text);
    static QString privacyText(Privacy privacy);

private:
    Privacy m_privacy = PrivacyUnset;
    QString m_topic;
    QString m_owner;
    QString m_status;
    QString m_guestUrl;
    bool m_archived = false;
    unsigned m_participantCount = 0;
    QDateTime m_lastActive;
    QByteArray m_zinId;
};

Q_DECLARE_METATYPE(ZinDiscoveryItem::Privacy)
