#include "zindle/xmpp/ZinXmppNamespaces.h"

namespace ZinXmppNamespaces {

QString root() { return QStringLiteral("http://zindle.example"); }
QString hosts() { return root() + QStringLiteral("/protocol/hosts"); }
QString presence() { return root() + QStringLiteral("/protocol/presence"); }
QString message() { return root() + QStringLiteral("/protocol/message"); }
QString room() { return root() + QStringLiteral("/protocol/room"); }
QString stream() { return root() + QStringLiteral("/protocol/stream"); }

} // namespace ZinXmppNamespaces
