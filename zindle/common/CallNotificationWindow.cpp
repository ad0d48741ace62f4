#include "zindle/common/CallNotificationWindow.h"

#include "zindle/canberra/SoundNotification.h"
#include "zindle/common/ZinTextHelper.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QTimer>
#include <QtDebug>
#include <QtQml>

#include <mutex>

namespace {

// Serves the window's picture of the caller to its scene as "image://uip/...", whatever the id.
class UserImageProvider : public QQuickImageProvider
{
public:
    explicit UserImageProvider(const CallNotificationWindow *window)
        : QQuickImageProvider(QQuickImageProvider::Image), m_window(window)
    {
    }

    QImage requestImage(const QString &, QSize *size, const QSize &) override
    {
        const QImage image = m_window->image();
        if (size)
            *size = image.size();
        return image;
    }

private:
    const CallNotificationWindow *m_window;
};

// The scene names the answers as CallNotificationWindow.AcceptAudio and so on.
void registerQmlType()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterUncreatableType<CallNotificationWindow>("Brevant", 2, 0, "CallNotificationWindow",
                                                           QStringLiteral("only its values are used"));
    });
}

} // namespace

CallNotificationWindow::CallNotificationWindow(std::chrono::milliseconds ringTime)
{
    registerQmlType();
    QSurfaceFormat surfaceFormat = format();
    surfaceFormat.setAlphaBufferSize(8);
    surfaceFormat.setRenderableType(QSurfaceFormat::OpenGL);
    setFormat(surfaceFormat);
    setClearBeforeRendering(true);
    setColor(Qt::transparent);
    setFlags(flags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    rootContext()->setContextProperty(QStringLiteral("callNotificationWindow"), this);
    rootContext()->setContextProperty(QStringLiteral("ZinTextHelper"), ZinTextHelper::instance());
    engine()->addImageProvider(QStringLiteral("uip"), new UserImageProvider(this));
    setSource(QUrl(QStringLiteral("qrc:/qml/CallNotificationWindow.qml")));

    m_ringTimer = new QTimer(this);
    m_ringTimer->setObjectName(QStringLiteral("ringTimer"));
    m_ringTimer->setSingleShot(true);
    m_ringTimer->setInterval(ringTime);
    connect(m_ringTimer, &QTimer::timeout, this, &CallNotificationWindow::onTimedOut);
    m_ringTimer->start();
    SoundNotification::instance()->playIncomingCall();
}

CallNotificationWindow::~CallNotificationWindow()
{
    SoundNotification::instance()->stopSounds();
}

void CallNotificationWindow::ringAgain()
{
    m_ringTimer->start();
}

void CallNotificationWindow::setTheirName(const QString &name)
{
    if (name == m_theirName)
        return;
    m_theirName = name;
    emit theirNameChanged();
}

void CallNotificationWindow::setStatusString(const QString &status)
{
    if (status == m_statusString)
        return;
    m_statusString = status;
    emit statusStringChanged(status);
}

void CallNotificationWindow::setImage(const QImage &image)
{
    m_image = image;
    if (!image.isNull())
        emit imageLoaded();
}

void CallNotificationWindow::onNotificationResult(const QVariant &resultVariant)
{
    bool isNumber = false;
    const int result = resultVariant.toInt(&isNumber);
    if (!isNumber) {
        qWarning() << resultVariant << "isn't a number";
        return;
    }
    emit notificationResult(static_cast<Result>(result));
}

void CallNotificationWindow::onTimedOut()
{
    emit timedOut();
    deleteLater();
}
