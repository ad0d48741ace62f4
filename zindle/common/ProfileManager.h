// The session's user profiles: fetched with the service's profile IQ, photos downloaded,
// the last ones kept. Lives on the session's XMPP client.
#pragma once

#include "Profile.h"

#include <QObject>
#include <QXmppIq.h>

class QXmppClient;

class ProfileManager : public QObject
{
    Q_OBJECT

public:
    explicit ProfileManager(QXmppClient *client);

    // The cached profile, or an empty one while it is being fetched (profileRetrieved follows).
    Profile requestProfile(const QString &jid);
    Profile myProfile() const { return m_myProfile; }

public slots:
    void onIqReceived(const QXmppIq &iq);

signals:
    void profileRetrieved(const Profile &profile);
    void myProfileChanged();

private:
    QXmppClient *m_client;
    Profile m_myProfile;
};
