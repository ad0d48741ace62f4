// Emoticon images of the service, fetched on demand from the service's emoticon location and
// kept in the process-wide pixmap cache under the name asked for. An animated GIF is kept as
// one still frame from the middle of its animation.
#pragma once

#include <QObject>
#include <QPixmap>

class RemoteImageCache : public QObject
{
    Q_OBJECT

public:
    explicit RemoteImageCache(QObject *parent = nullptr);

    // The cached image, or a null pixmap while it is not there yet (a download then starts,
    // answered by emoticonRetrieved). Names starting with "loading::" never download.
    QPixmap retrieveEmoticon(const QString &name);

signals:
    void emoticonRetrieved(const QString &shortcut, const QPixmap &emoticon);

private slots:
    void imageFinished();
    void frameChanged();
};
