#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QtGlobal>

namespace ZinXmppNamespaces {

QString root()
{
    const QString configured = qEnvironmentVariable("ZINDLE_NAMESPACE_ROOT");
    return configured.isEmpty() ? QStringLiteral("http://zindle.example") : configured;
}

QString hosts() { return root() + QStringLiteral("/protocol/hosts"); }
QString presence() { return root() + QStringLiteral("/protocol/presence"); }
QString message() { return root() + QStringLiteral("/protocol/message"); }
QString room() { return root() + QStringLiteral("/protocol/room"); }
QString stream() { return root() + QStringLiteral("/protocol/stream"); }

} // namespace ZinXmppNamespaces
