#include "zindle/common/QueryIq.h"

#include <QXmlStreamWriter>

QueryIq::QueryIq(const QString &xmlns, const QString &to)
    : m_xmlns(xmlns)
{
    setTo(to);
}

void QueryIq::toXmlElementFromChild(QXmlStreamWriter *writer) const
{
    writer->writeStartElement(QStringLiteral("query"));
    writer->writeDefaultNamespace(m_xmlns);
    writer->writeEndElement();
}
