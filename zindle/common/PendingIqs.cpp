#include "zindle/xmpp/PendingIqs.h"

#include <QXmppIq.h>
#include <QtDebug>

void PendingIqs::add(const QString &id, const QStringList &acceptedSenders)
{
    m_senders.insert(id, acceptedSenders);
}

bool PendingIqs::takeResult(const QXmppIq &iq, const char *what)
{
    const auto pending = m_senders.constFind(iq.id());
    if (pending == m_senders.constEnd() || !pending->contains(iq.from())) {
        qWarning() << "ignoring" << what << "answer that answers no request of ours, id" << iq.id() << "from"
                   << iq.from();
        return false;
    }
    m_senders.erase(pending);
    if (iq.type() != QXmppIq::Result) {
        qWarning() << "ignoring" << what << "answer of type" << iq.type() << "from" << iq.from();
        return false;
    }
    return true;
}
