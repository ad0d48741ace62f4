// The window that rings for an incoming one-to-one call: the caller's name and picture, a
// status line, and the choice of answering with audio or video or declining. It rings while it
// exists and gives up after a while (timedOut), deleting itself.
#pragma once

#include <QImage>
#include <QQuickView>
#include <QString>
#include <QVariant>

#include <chrono>

class QTimer;

class CallNotificationWindow : public QQuickView
{
    Q_OBJECT
    Q_PROPERTY(QString theirName READ theirName WRITE setTheirName NOTIFY theirNameChanged)
    Q_PROPERTY(QString statusString READ statusString WRITE setStatusString NOTIFY statusStringChanged)

public:
    // The numbers are fixed.
    enum Result { AcceptVideo = 0, AcceptAudio = 1, DeclineCall = 2 };
    Q_ENUM(Result)

    static constexpr std::chrono::milliseconds kRingTime{25000};

    explicit CallNotificationWindow(std::chrono::milliseconds ringTime = kRingTime);
    ~CallNotificationWindow() override;

    // The window rings for a new call: the time to answer starts over.
    void ringAgain();

    QString theirName() const { return m_theirName; }
    void setTheirName(const QString &name);
    QString statusString() const { return m_statusString; }
    void setStatusString(const QString &status);
    QImage image() const { return m_image; }
    // A null picture is kept but not shown.
    void setImage(const QImage &image);

signals:
    void imageLoaded();
    void theirNameChanged();
    void notificationResult(CallNotificationWindow::Result result);
    void statusStringChanged(const QString &statusString);
    // Nobody answered in time.
    void timedOut();

public slots:
    // The scene's buttons: a Result as a number.
    void onNotificationResult(const QVariant &resultVariant);

private slots:
    void onTimedOut();

private:
    QTimer *m_ringTimer;
    QImage m_image;
    QString m_theirName;
    QString m_statusString;
};
