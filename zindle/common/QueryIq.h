// An IQ get whose only child is an empty "query" of one namespace: how the service's
// start-up, emoticons, auth and profile requests look.
#pragma once

#include <QXmppIq.h>

class QueryIq : public QXmppIq
{
public:
    // An empty "to" addresses the server on the account's behalf.
    explicit QueryIq(const QString &xmlns, const QString &to = QString());

protected:
    void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
    QString m_xmlns;
};
