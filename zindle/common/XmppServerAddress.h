// Where the session connects: the hosted service's chat server, or the user's own server.
#pragma once

#include <QString>

struct XmppServerAddress
{
    QString host;
    quint16 port = 5222;
    QString domain;

    // From the settings; ZINDLE_XMPP_PORT in the environment overrides the standard port
    // (tests and local services listen elsewhere).
    static XmppServerAddress fromSettings();
};
