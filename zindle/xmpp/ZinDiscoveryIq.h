#pragma once

#include "zindle/xmpp/ZinDiscoveryItem.h"

#include <QMetaType>
#include <QXmppDiscoveryIq.h>

// A discovery IQ whose items keep the service's extra attributes.
class ZinDiscoveryIq : public QXmppDiscoveryIq
{
public:
    QList<ZinDiscoveryItem> items() const { return m_items; }

protected:
    void parseElementFromChild(const QDomElement &element) override;

private:
    QList<ZinDiscoveryItem> m_items;
};

Q_DECLARE_METATYPE(ZinDiscoveryIq)
