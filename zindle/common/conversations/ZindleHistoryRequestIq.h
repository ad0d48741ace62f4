// The service's request for a page of a conversation's stored history. The answer is
// recognised by its id; the history itself arrives as stamped messages before it.
#pragma once

#include <QDateTime>
#include <QXmppIq.h>

class ZindleHistoryRequestIq : public QXmppIq
{
public:
    ZindleHistoryRequestIq();

    // Without a valid stamp the newest maxStanzas messages are asked for.
    QDateTime before;
    bool chat = false;
    int maxStanzas = 50;

    static QString historyNamespace();

protected:
    void toXmlElementFromChild(QXmlStreamWriter *writer) const override;
};
