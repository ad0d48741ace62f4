// Serves the pictures of the screens and windows that can be shared, as
// "image://screens/<index into the last list of sources>".
#pragma once

#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QVariantList>

class ScreenShareImageProvider : public QQuickImageProvider
{
public:
    ScreenShareImageProvider();

    // Each source is a map with "id", "title" and "image".
    void setSources(const QVariantList &sources);

    // A null picture for an index outside the list or a source without a picture.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    QMutex m_lock;
    QVariantList m_sources;
};
