// Addresses of the hosted chat service, kept in one place. Each can be overridden at run
// time through its environment variable (tests and own deployments point them elsewhere).
// The namespace root (ZINDLE_NAMESPACE_ROOT) lives with the namespaces, in
// ZinXmppNamespaces::root(), since the XMPP additions below this layer need it too.
#pragma once

#include <QString>

class HostedService
{
public:
    HostedService() = delete;

    // Chat server host used when the user picks the hosted service.
    static QString xmppHost();        // ZINDLE_XMPP_HOST
    // Domain of the service's user JIDs.
    static QString chatDomain();      // ZINDLE_CHAT_DOMAIN
    static QString wwwHost();         // ZINDLE_WWW_HOST
    static QString apiHost();         // ZINDLE_API_HOST
    // Web host whose requests carry the staging credentials.
    static QString stagingWwwHost();  // ZINDLE_STAGING_WWW_HOST
    // Cookie domain (leading dot) covering the hosted service's hosts.
    static QString cookieDomain();    // ZINDLE_COOKIE_DOMAIN
    // Host of the update appcast.
    static QString updateHost();      // ZINDLE_UPDATE_HOST
    // Host (and port) of the media service's streamer resolver, the default of the setting.
    static QString mediaResolverHost(); // ZINDLE_MEDIA_RESOLVER_HOST
    // Crash collection host, the same setting the crash reporter reads.
    static QString crashHost();       // CRASHFERRY_HOST
};
