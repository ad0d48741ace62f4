// The bearer API is deprecated in Qt 5.15 without a replacement in Qt 5.
#define QT_NO_DEPRECATED_WARNINGS
#include "zindle/common/OnlineStatus.h"

#include <QDebug>
#include <QNetworkConfigurationManager>

#include <limits>

OnlineStatus::OnlineStatus(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkConfigurationManager(this))
{
    connect(m_manager, &QNetworkConfigurationManager::onlineStateChanged, this, &OnlineStatus::onlineStateChanged);
}

void OnlineStatus::stopInterfacePolls()
{
    const char *const period = "QT_BEARER_POLL_TIMEOUT";
    // The longest period a timer takes, some 24 days.
    if (!qEnvironmentVariableIsSet(period))
        qputenv(period, QByteArray::number(std::numeric_limits<int>::max()));
}

bool OnlineStatus::isOnline() const
{
    return m_manager->isOnline();
}

QString OnlineStatus::description() const
{
    QString text;
    QDebug(&text) << m_manager->capabilities() << m_manager->isOnline() << m_manager->allConfigurations().size();
    return text;
}
