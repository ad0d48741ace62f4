#include "zindle/common/XmppServerAddress.h"

#include "zindle/common/HostedService.h"
#include "zindle/common/Settings.h"

XmppServerAddress XmppServerAddress::fromSettings()
{
    XmppServerAddress address;
    const Settings *settings = Settings::instance();
    if (settings->zindleComConnection()) {
        address.host = HostedService::xmppHost();
        address.domain = HostedService::chatDomain();
    } else {
        address.host = settings->zindleServerHost();
        address.domain = address.host;
    }
    bool valid = false;
    const uint port = qEnvironmentVariable("ZINDLE_XMPP_PORT").toUInt(&valid);
    if (valid && port > 0 && port <= 65535)
        address.port = quint16(port);
    return address;
}
