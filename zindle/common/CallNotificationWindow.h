// The window that rings for an incoming one-to-one call: the caller's name and picture, a
// status line, and the choice of answering with audio or video or declining. The calls
// subsystem gives it its scene and decides when it stops ringing (timedOut).
#pragma once

#include <QImage>
#include <QQuickView>
#include <QString>

class CallNotificationWindow : public QQuickView
{
    Q_OBJECT
    Q_PROPERTY(QString theirName READ theirName WRITE setTheirName NOTIFY theirNameChanged)
    Q_PROPERTY(QString statusString READ statusString WRITE setStatusString NOTIFY statusStringChanged)

public:
    // The numbers are fixed.
    enum Result { AcceptVideo = 0, AcceptAudio = 1, DeclineCall = 2 };
    Q_ENUM(Result)

    CallNotificationWindow();

    QString theirName() const { return m_theirName; }
    void setTheirName(const QString &name);
    QString statusString() const { return m_statusString; }
    void setStatusString(const QString &status);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);

signals:
    void notificationResult(CallNotificationWindow::Result result);
    // Nobody answered in time.
    void timedOut();
    void theirNameChanged();
    void statusStringChanged();
    void imageChanged();

private:
    QString m_theirName;
    QString m_statusString;
    QImage m_image;
};
