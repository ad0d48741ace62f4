// Namespaces of the service's extensions that the session and its services speak: the
// service namespace root followed by a path (docs/xmpp-additions.md).
#pragma once

#include <QString>

namespace ServiceNamespaces {

QString startup();    // "/protocol/startup": the account's start-up data
QString emoticons();  // "/protocol/emoticons": custom emoticons, requested and pushed
QString auth();       // "/protocol/auth": the HTTP API token
QString profile();    // "/protocol/profile": a user's profile
QString roomInfo();   // "/protocol/muc#room": room details in invitations, upload notices
QString call();       // "/protocol/tolvio": call elements and media credentials

} // namespace ServiceNamespaces
