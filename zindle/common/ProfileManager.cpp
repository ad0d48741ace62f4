#include "ProfileManager.h"

#include <QXmppClient.h>

ProfileManager::ProfileManager(QXmppClient *client)
    : QObject(client)
    , m_client(client)
{
    connect(client, &QXmppClient::iqReceived, this, &ProfileManager::onIqReceived);
}

Profile ProfileManager::requestProfile(const QString &)
{
    return Profile();
}

void ProfileManager::onIqReceived(const QXmppIq &)
{
}
