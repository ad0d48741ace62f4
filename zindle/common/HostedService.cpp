#include "zindle/common/HostedService.h"

#include <QtGlobal>

namespace {

QString valueOf(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

QString HostedService::xmppHost()
{
    return valueOf("ZINDLE_XMPP_HOST", "xmpp.zindle.example");
}

QString HostedService::chatDomain()
{
    return valueOf("ZINDLE_CHAT_DOMAIN", "zindle.example");
}

QString HostedService::wwwHost()
{
    return valueOf("ZINDLE_WWW_HOST", "www.zindle.example");
}

QString HostedService::apiHost()
{
    return valueOf("ZINDLE_API_HOST", "api.zindle.example");
}

QString HostedService::stagingWwwHost()
{
    return valueOf("ZINDLE_STAGING_WWW_HOST", "staging.zindle.example");
}

QString HostedService::cookieDomain()
{
    return valueOf("ZINDLE_COOKIE_DOMAIN", ".zindle.example");
}

QString HostedService::updateHost()
{
    return valueOf("ZINDLE_UPDATE_HOST", "www.zindle.example");
}

QString HostedService::mediaResolverHost()
{
    return valueOf("ZINDLE_MEDIA_RESOLVER_HOST", "media.zindle.example");
}

QString HostedService::crashHost()
{
    return valueOf("CRASHFERRY_HOST", ZINDLE_CRASH_HOST);
}
