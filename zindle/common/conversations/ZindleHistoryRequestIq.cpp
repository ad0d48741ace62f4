/*
 * Builds the get request whose query element asks for one page of history, of a chat or a
 * groupchat.
 */
#include "zindle/common/conversations/ZindleHistoryRequestIq.h"

#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QXmlStreamWriter>

ZindleHistoryRequestIq::ZindleHistoryRequestIq()
    : QXmppIq(QXmppIq::Get)
{
}

QString ZindleHistoryRequestIq::historyNamespace()
{
    return ZinXmppNamespaces::root() + QStringLiteral("/protocol/history");
}

void ZindleHistoryRequestIq::toXmlElementFromChild(QXmlStreamWriter *writer) const
{
    writer->writeStartElement(QStringLiteral("query"));
    writer->writeDefaultNamespace(historyNamespace());
    writer->writeAttribute(QStringLiteral("type"), chat ? QStringLiteral("chat") : QStringLiteral("groupchat"));
    // The two limits exclude each other: with a valid stamp, maxStanzas is not sent, so the size
    // of that page is not set by this request.
    if (before.isValid())
        writer->writeAttribute(QStringLiteral("before"), before.toString(Qt::ISODateWithMs));
    else
        writer->writeAttribute(QStringLiteral("maxstanzas"), QString::number(maxStanzas));
    writer->writeEndElement();
}
