#include "zindle/xmpp/ZinXmppConfiguration.h"

ZinXmppConfiguration::ZinXmppConfiguration(const QXmppConfiguration &base)
    : QXmppConfiguration(base)
{
}

void ZinXmppConfiguration::setLoginEmail(const QString &email)
{
    setUser(email);
}

void ZinXmppConfiguration::setServiceHosts(const QString &mucHost, const QString &apiHost,
                                           const QString &wwwHost)
{
    m_mucHost = mucHost;
    m_apiHost = apiHost;
    m_wwwHost = wwwHost;
}
