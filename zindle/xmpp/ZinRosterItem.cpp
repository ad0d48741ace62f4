#include "ZinRosterItem.h"

ZinRosterItem::ZinRosterItem(const QXmppRosterIq::Item &item)
    : QXmppRosterIq::Item(item)
{
}
