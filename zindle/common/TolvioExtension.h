// Takes the service's answers to our media credentials requests. An answer counts only as an
// IQ result carrying an outstanding request's id, from the JID that request went to; each
// request is answered once. Anything else with a credentials query is left alone.
#pragma once

#include "zindle/common/TolvioIq.h"
#include "zindle/xmpp/PendingIqs.h"

#include <QXmppClientExtension.h>

class TolvioExtension : public QXmppClientExtension
{
    Q_OBJECT

public:
    TolvioExtension();

    // The request with this id went to `to`; its answer may come from there only.
    void expectAnswer(const QString &id, const QString &to);

    bool handleStanza(const QDomElement &stanza) override;

signals:
    void callInfoReceived(const TolvioIq &iq);

protected:
    void setClient(QXmppClient *client) override;

private:
    PendingIqs m_pending;
};
