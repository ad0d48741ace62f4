#include "zindle/common/ProfileImageProvider.h"

ProfileImageProvider::ProfileImageProvider(Picture ownPicture, Picture theirPicture)
    : QQuickImageProvider(QQuickImageProvider::Image), m_ownPicture(std::move(ownPicture)),
      m_theirPicture(std::move(theirPicture))
{
}

QImage ProfileImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QImage picture = id == QLatin1String("my_image.png") ? m_ownPicture() : m_theirPicture();
    if (size)
        *size = picture.size();
    if (requestedSize == picture.size() || requestedSize.width() < 0 || requestedSize.height() < 0)
        return picture;
    return picture.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
