// The media credentials IQ: a get with an empty "query" in the call namespace, answered by the
// service with the scope to join and the signed details the streaming server checks
// (docs/call-credentials.md). Values come only from parsing an answer.
#pragma once

#include <QMetaType>
#include <QSharedDataPointer>
#include <QXmppIq.h>

class TolvioIqData;

class TolvioIq : public QXmppIq
{
public:
    TolvioIq();
    TolvioIq(const TolvioIq &other);
    ~TolvioIq() override;
    TolvioIq &operator=(const TolvioIq &other);

    // -1 when the answer carries no number that parses.
    qint32 appId() const;
    qint64 userId() const;
    qint64 expires() const;
    // Empty when absent.
    QString scopeId() const;
    QString salt() const;
    QString signature() const;

    // True when the stanza's first "query" child is in the call namespace.
    static bool isTolvioIq(const QDomElement &stanza);

protected:
    void parseElementFromChild(const QDomElement &element) override;
    void toXmlElementFromChild(QXmlStreamWriter *writer) const override;

private:
    QSharedDataPointer<TolvioIqData> d;
};

Q_DECLARE_METATYPE(TolvioIq)
