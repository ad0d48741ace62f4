// The session's user profiles: fetched with the service's profile IQ, photos downloaded,
// the last 100 kept (evicted in the order they first entered). Lives on the session's XMPP
// client.
#pragma once

#include "zindle/common/PendingIqs.h"
#include "zindle/common/Profile.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QXmppIq.h>

class QNetworkReply;
class QXmppClient;

class ProfileManager : public QObject
{
    Q_OBJECT

public:
    static const int cacheSize = 100;

    explicit ProfileManager(QXmppClient *client);

    // The cached profile, or an empty one while it is being fetched (profileRetrieved follows).
    Profile requestProfile(const QString &jid);
    Profile myProfile() const { return m_myProfile; }

    void requestImageDownload(Profile profile);
    void finishDownloadRequest(const Profile &profile);
    void cacheProfile(const Profile &profile);
    bool isCached(const QString &jid) const { return m_cache.contains(jid); }

public slots:
    void onIqReceived(const QXmppIq &iq);

signals:
    // Every completed profile (also after a failed photo download, possibly more than once).
    void profileRetrieved(const Profile &profile);
    void myProfileChanged();

private:
    void onPhotoDownloaded(QNetworkReply *reply, Profile profile);
    bool isMine(const Profile &profile) const;

    QXmppClient *m_client;
    Profile m_myProfile;
    QHash<QString, Profile> m_cache;
    QStringList m_cacheOrder;
    PendingIqs m_requests;
};
