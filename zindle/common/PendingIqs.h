// The IQ requests still waiting for their answer, each with the senders its answer may come
// from: an answer counts only when it carries a pending id and comes from one of them.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QXmppIq;

class PendingIqs
{
public:
    void add(const QString &id, const QStringList &acceptedSenders);
    // True when the IQ is a result to a pending request from an accepted sender. An answer of
    // either type from an accepted sender ends the request; anything else is logged and left.
    bool takeResult(const QXmppIq &iq, const char *what);

private:
    QHash<QString, QStringList> m_senders;
};
