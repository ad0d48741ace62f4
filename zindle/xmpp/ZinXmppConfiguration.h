#pragma once

#include <QXmppConfiguration.h>

// Client configuration with sign-in by e-mail and the service's host names.
class ZinXmppConfiguration : public QXmppConfiguration
{
public:
    ZinXmppConfiguration() = default;
    explicit ZinXmppConfiguration(const QXmppConfiguration &base);

    // Sign in with this e-mail address (and the password) instead of a JID: the address is
    // the SASL user name; the account's JID is known after binding. The domain stays as set.
    void setLoginEmail(const QString &email);

    // The account's room host, HTTP API host and web host; valid once connected
    // (ZinXmppClient::serviceConfiguration fills them in).
    QString mucHost() const { return m_mucHost; }
    QString zindleApiHost() const { return m_apiHost; }
    QString zindleWwwHost() const { return m_wwwHost; }
    void setServiceHosts(const QString &mucHost, const QString &apiHost, const QString &wwwHost);

private:
    QString m_mucHost;
    QString m_apiHost;
    QString m_wwwHost;
};
