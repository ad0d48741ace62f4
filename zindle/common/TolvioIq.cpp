/*
 * Reads the service's credentials answer into a shared data record and writes the empty query that
 * asks for it. Parsing fills the record child by child and the getters return it as it stands, so
 * a missing or unusable child shows as the default.
 */
#include "zindle/common/TolvioIq.h"

#include "zindle/common/ServiceNamespaces.h"

#include <QDomElement>
#include <QSharedData>
#include <QXmlStreamWriter>

#include <limits>

// Complete only in this file, which is why the copy operations and the destructor of TolvioIq are
// defined here. Copies share one record until one of them writes.
class TolvioIqData : public QSharedData
{
public:
    qint32 appId = -1;
    qint64 userId = -1;
    qint64 expires = -1;
    QString scopeId;
    QString salt;
    QString signature;
};

namespace {

// Keeps the earlier value when the text is no number of that width.
template <typename Number>
void readNumber(const QDomElement &element, Number &value)
{
    bool ok = false;
    const qlonglong parsed = element.text().toLongLong(&ok);
    // Parsing is done in 64 bits and then narrowed: 2147483648 is a valid number but too large for
    // a qint32, so appId stays -1, while expires would take it.
    if (ok && parsed >= std::numeric_limits<Number>::min() && parsed <= std::numeric_limits<Number>::max())
        value = static_cast<Number>(parsed);
}

} // namespace

TolvioIq::TolvioIq()
    : QXmppIq(QXmppIq::Get)
    , d(new TolvioIqData)
{
}

TolvioIq::TolvioIq(const TolvioIq &other) = default;
TolvioIq::~TolvioIq() = default;
TolvioIq &TolvioIq::operator=(const TolvioIq &other) = default;

qint32 TolvioIq::appId() const { return d->appId; }
qint64 TolvioIq::userId() const { return d->userId; }
qint64 TolvioIq::expires() const { return d->expires; }
QString TolvioIq::scopeId() const { return d->scopeId; }
QString TolvioIq::salt() const { return d->salt; }
QString TolvioIq::signature() const { return d->signature; }

// Checks neither the tag nor the IQ type; handleStanza tests the tag before calling.
bool TolvioIq::isTolvioIq(const QDomElement &stanza)
{
    return stanza.firstChildElement(QStringLiteral("query")).namespaceURI() == ServiceNamespaces::call();
}

// Gets the whole IQ, not the query. Unknown children are skipped, and of repeated texts the last
// one wins.
void TolvioIq::parseElementFromChild(const QDomElement &element)
{
    const QDomElement query = element.firstChildElement(QStringLiteral("query"));
    for (QDomElement child = query.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        if (name == QLatin1String("app_id"))
            readNumber(child, d->appId);
        else if (name == QLatin1String("user_id"))
            readNumber(child, d->userId);
        else if (name == QLatin1String("expires"))
            readNumber(child, d->expires);
        else if (name == QLatin1String("scope_id"))
            d->scopeId = child.text();
        else if (name == QLatin1String("salt"))
            d->salt = child.text();
        else if (name == QLatin1String("signature"))
            d->signature = child.text();
    }
}

void TolvioIq::toXmlElementFromChild(QXmlStreamWriter *writer) const
{
    writer->writeStartElement(QStringLiteral("query"));
    writer->writeDefaultNamespace(ServiceNamespaces::call());
    writer->writeEndElement();
}
