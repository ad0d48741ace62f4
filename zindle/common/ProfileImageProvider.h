// Serves the pictures of a call's two people to its scene as "image://profileimage/<id>": the
// id "my_image.png" is the signed-in user, any other the peer. A requested size scales the
// picture, keeping its aspect.
#pragma once

#include <QImage>
#include <QQuickImageProvider>

#include <functional>

class ProfileImageProvider : public QQuickImageProvider
{
public:
    using Picture = std::function<QImage()>;

    ProfileImageProvider(Picture ownPicture, Picture theirPicture);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    Picture m_ownPicture;
    Picture m_theirPicture;
};
