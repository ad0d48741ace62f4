/*
 * Looks an image up in the pixmap cache and, on a miss, starts a download whose result arrives
 * later by signal. Still images are decoded when the reply finishes; GIFs go through a QMovie
 * until one frame is shown. Both ways store a usable pixmap under its name and then emit
 * emoticonRetrieved.
 */
#include "zindle/qtwidget/tabcontent/RemoteImageCache.h"

#include "zindle/common/NoFileNetworkAccessManager.h"
#include "zindle/common/ServerConnection.h"
#include "zindle/common/conversations/FileAttachment.h"

#include <QMovie>
#include <QNetworkReply>
#include <QPixmapCache>
#include <QtDebug>

RemoteImageCache::RemoteImageCache(QObject *parent)
    : QObject(parent)
{
}

QPixmap RemoteImageCache::retrieveEmoticon(const QString &name)
{
    if (name.startsWith(QLatin1String("loading::")))
        return QPixmap();
    QPixmap cached;
    if (QPixmapCache::find(name, &cached))
        return cached;
    NoFileNetworkAccessManager *network = NoFileNetworkAccessManager::instance();
    if (!network)
        return QPixmap();
    const QUrl url(ServerConnection::emoticonPath() + QLatin1Char('/') + name);
    QNetworkReply *reply = network->get(QNetworkRequest(url));
    // The name travels on the reply, where both slots read it back.
    reply->setObjectName(name);
    connect(reply, &QNetworkReply::finished, this, &RemoteImageCache::imageFinished);
    qDebug() << "fetching emoticon" << url << reply;
    return QPixmap();
}

void RemoteImageCache::imageFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    const QString name = reply->objectName();
    qDebug() << "emoticon reply of" << reply->size() << "bytes for" << name;
    if (fileExtension(name).toLower() == "gif") {
        // The reply stays alive for the movie; both go once the frame is kept.
        auto *movie = new QMovie(reply);
        movie->start();
        movie->jumpToFrame(movie->frameCount() / 2);
        // Connected after the jump, so the frames shown by start and by the jump itself do not
        // reach the slot. With 10 frames the jump goes to frame 5.
        connect(movie, &QMovie::frameChanged, this, &RemoteImageCache::frameChanged);
        qDebug() << "gif loaded" << movie->currentFrameNumber() << reply->size() << name << movie->isValid();
        return;
    }
    QPixmap pixmap;
    pixmap.loadFromData(reply->readAll());
    // Data that does not decode is neither cached nor announced, so a later call tries again.
    if (!pixmap.isNull()) {
        QPixmapCache::insert(name, pixmap);
        emit emoticonRetrieved(name, pixmap);
    }
    reply->deleteLater();
}

void RemoteImageCache::frameChanged()
{
    auto *movie = qobject_cast<QMovie *>(sender());
    qDebug() << "gif frame of" << movie << (movie && movie->device() ? movie->device()->objectName() : QString());
    if (!movie || !movie->device())
        return;
    // Stopped first, so no further frame is announced while the objects wait to be deleted.
    movie->stop();
    const QString name = movie->device()->objectName();
    const QPixmap pixmap = movie->currentPixmap();
    if (!pixmap.isNull()) {
        QPixmapCache::insert(name, pixmap);
        emit emoticonRetrieved(name, pixmap);
    }
    movie->device()->deleteLater();
    movie->deleteLater();
}
