#pragma once

#include <QString>

// Namespaces of the service's own XMPP elements: the root (a URI on the service's domain)
// followed by a path. docs/xmpp-additions.md describes every element.
namespace ZinXmppNamespaces {

// http://zindle.example unless ZINDLE_NAMESPACE_ROOT says otherwise (own deployments,
// tests); read at every call. Client and server must agree on it.
QString root();
QString hosts();     // "/protocol/hosts": the account's room, API and web hosts
QString presence();  // "/protocol/presence": operating system in presence
QString message();   // "/protocol/message": service stamp, real sender, info line, guest URL
QString room();      // "/protocol/room": room privacy, end of join-time history
QString stream();    // "/protocol/stream": application conditions of stream errors

} // namespace ZinXmppNamespaces
