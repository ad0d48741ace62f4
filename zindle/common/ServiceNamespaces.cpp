#include "zindle/common/ServiceNamespaces.h"

#include "zindle/xmpp/ZinXmppNamespaces.h"

namespace ServiceNamespaces {

QString startup() { return ZinXmppNamespaces::root() + QStringLiteral("/protocol/startup"); }
QString emoticons() { return ZinXmppNamespaces::root() + QStringLiteral("/protocol/emoticons"); }
QString auth() { return ZinXmppNamespaces::root() + QStringLiteral("/protocol/auth"); }
QString profile() { return ZinXmppNamespaces::root() + QStringLiteral("/protocol/profile"); }
QString call() { return ZinXmppNamespaces::root() + QStringLiteral("/protocol/tolvio"); }
QString roomInfo() { return ZinXmppNamespaces::root() + QStringLiteral("/protocol/muc#room"); }

} // namespace ServiceNamespaces
