#include "zindle/common/ScreenShareImageProvider.h"

#include <QMutexLocker>
#include <QVariantMap>

ScreenShareImageProvider::ScreenShareImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

void ScreenShareImageProvider::setSources(const QVariantList &sources)
{
    QMutexLocker locker(&m_lock);
    m_sources = sources;
}

QImage ScreenShareImageProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    bool isIndex = false;
    const uint index = id.toUInt(&isIndex);
    QImage picture;
    {
        QMutexLocker locker(&m_lock);
        if (isIndex && index < uint(m_sources.size()))
            picture = m_sources.at(int(index)).toMap().value(QStringLiteral("image")).value<QImage>();
    }
    if (size)
        *size = picture.size();
    return picture;
}
