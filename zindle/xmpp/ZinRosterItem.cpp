#include "zindle/xmpp/ZinRosterItem.h"

ZinRosterItem::ZinRosterItem(const QXmppRosterIq::Item &item)
    : QXmppRosterIq::Item(item)
{
}
