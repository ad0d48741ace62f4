#include "zindle/common/CallNotificationWindow.h"

CallNotificationWindow::CallNotificationWindow() = default;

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
    emit statusStringChanged();
}

void CallNotificationWindow::setImage(const QImage &image)
{
    m_image = image;
    emit imageChanged();
}
