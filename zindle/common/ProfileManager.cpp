#include "zindle/common/ProfileManager.h"

#include "zindle/common/NoFileNetworkAccessManager.h"
#include "zindle/common/QueryIq.h"
#include "zindle/common/ServiceNamespaces.h"

#include <QImage>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QXmppClient.h>
#include <QXmppUtils.h>
#include <QtDebug>

ProfileManager::ProfileManager(QXmppClient *client)
    : QObject(client)
    , m_client(client)
{
    connect(client, &QXmppClient::iqReceived, this, &ProfileManager::onIqReceived);
}

bool ProfileManager::isMine(const Profile &profile) const
{
    return profile.jid() == m_client->configuration().jidBare();
}

Profile ProfileManager::requestProfile(const QString &jid)
{
    const auto cached = m_cache.constFind(jid);
    if (cached != m_cache.constEnd()) {
        const Profile profile = *cached;
        // A photo that failed before is tried again; the signals follow the download.
        if (profile.photo().isNull() && !profile.photoUrl().isEmpty()) {
            requestImageDownload(profile);
            return profile;
        }
        if (isMine(profile))
            emit myProfileChanged();
        emit profileRetrieved(profile);
        return profile;
    }
    qDebug() << "requesting" << jid;
    const QueryIq iq(ServiceNamespaces::profile(), jid);
    m_requests.add(iq.id(), {jid});
    m_client->sendPacket(iq);
    return Profile();
}

void ProfileManager::onIqReceived(const QXmppIq &iq)
{
    if (iq.extensions().isEmpty()
        || iq.extensions().first().attribute(QStringLiteral("xmlns")) != ServiceNamespaces::profile())
        return;
    if (!m_requests.takeResult(iq, "profile"))
        return;
    const QXmppElement answer = iq.extensions().first();
    Profile profile;
    profile.setJid(iq.from());
    profile.setEmail(answer.firstChildElement(QStringLiteral("email")).value());
    profile.setName(answer.firstChildElement(QStringLiteral("name")).value());
    profile.setTitle(answer.firstChildElement(QStringLiteral("title")).value());
    const QUrl photoUrl(answer.firstChildElement(QStringLiteral("photo_large")).value(), QUrl::TolerantMode);
    if (!photoUrl.isValid() || photoUrl.isEmpty()) {
        qDebug() << "dropping the profile of" << profile.jid() << "without a photo address";
        return;
    }
    profile.setPhotoUrl(photoUrl);
    requestImageDownload(profile);
}

void ProfileManager::requestImageDownload(Profile profile)
{
    QPointer<QNetworkReply> reply = NoFileNetworkAccessManager::instance()->get(QNetworkRequest(profile.photoUrl()));
    qDebug() << "blahblah requesting url" << profile.name() << profile.photoUrl() << reply->isRunning();
    connect(reply, &QNetworkReply::finished, this, [this, reply, profile] { onPhotoDownloaded(reply, profile); });
    connect(reply, &QNetworkReply::errorOccurred, this, [this, profile] {
        qDebug() << "Error occured while downloading" << profile.photoUrl();
        finishDownloadRequest(profile);
    });
    connect(reply, &QNetworkReply::sslErrors, this, [this, profile] {
        qDebug() << "Error occured while downloading" << profile.photoUrl();
        finishDownloadRequest(profile);
    });
    connect(reply, &QObject::destroyed, this, [this, profile] {
        qDebug() << "network reply destroyed" << profile.photoUrl();
        finishDownloadRequest(profile);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        qDebug() << "download progress" << received << total << (reply ? reply->request().url() : QUrl());
    });
}

void ProfileManager::onPhotoDownloaded(QNetworkReply *reply, Profile profile)
{
    qDebug() << "photo reply gone:" << !reply;
    if (!reply)
        return;
    qDebug() << "we downloaded" << reply->url();
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << "Network error" << reply->errorString() << "for" << profile.name();
    } else {
        const QByteArray body = reply->readAll();
        QImage photo = QImage::fromData(body);
        if (photo.isNull())
            photo = QImage::fromData(body, "JPG");
        if (photo.isNull())
            photo = QImage::fromData(body, "PNG");
        profile.setPhoto(photo);
        qDebug() << "blahblah setting profile image for" << profile.jid() << !photo.isNull() << photo.height()
                 << body.left(3);
    }
    cacheProfile(profile);
    finishDownloadRequest(profile);
    disconnect(reply, &QObject::destroyed, nullptr, nullptr);
    reply->deleteLater();
}

void ProfileManager::finishDownloadRequest(const Profile &profile)
{
    qDebug() << "profile complete" << profile.jid() << "own" << m_client->configuration().jidBare();
    if (isMine(profile)) {
        m_myProfile = profile;
        qDebug() << "emitting my profile changed";
        emit myProfileChanged();
    }
    emit profileRetrieved(profile);
}

void ProfileManager::cacheProfile(const Profile &profile)
{
    const QString key = profile.jid();
    if (m_cache.contains(key)) {
        m_cache.insert(key, profile);
        return;
    }
    m_cache.insert(key, profile);
    m_cacheOrder.append(key);
    if (m_cacheOrder.size() > cacheSize)
        m_cache.remove(m_cacheOrder.takeFirst());
}
