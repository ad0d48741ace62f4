/*
 * Pages through the files or links of one conversation by date. Each request is an IQ get to the
 * conversation's JID, and its id is kept in m_pending with the direction it asked for. When the
 * answer comes back through handleResult, that direction decides whether the items go to the front
 * or the end of the list. The dates of received items widen the range from m_oldest to m_newest,
 * and those two bounds are what the next backlog or update request is built from. Type, JID and
 * connection have to be set before the first request.
 */
#include "zindle/common/roomnrostermodels/SidebarModel.h"

#include "zindle/common/ServerConnection.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/FileAttachment.h"
#include "zindle/xmpp/ZinXmppNamespaces.h"

#include <QDebug>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QPixmap>
#include <QXmppElement.h>
#include <QXmppIq.h>

namespace {

constexpr int pageSize = 50;

// Milliseconds matter: the service pages by date and several items can share a second.
QString dateText(const QDateTime &date)
{
    return date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs) : QString();
}

} // namespace

SidebarModel::SidebarModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// Every type except FileSidebar, NoneSidebar included, gives the links namespace.
QString SidebarModel::queryNamespace(SidebarType type)
{
    return ZinXmppNamespaces::root()
        + (type == FileSidebar ? QStringLiteral("/protocol/files") : QStringLiteral("/protocol/links"));
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    // Answered before the index is checked, so the type can be read even from an empty model.
    if (role == SidebarTypeRole)
        return QVariant::fromValue(m_type);
    if (index.parent().isValid() || index.column() != 0 || index.row() < 0 || index.row() >= m_items.size())
        return QVariant();
    const SidebarItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case ItemNameRole:
        return item.name;
    case Qt::DecorationRole:
        return QPixmap(Utils::fileTypeIcon(item.url));
    case ItemUrlRole:
        return item.url;
    case ItemSenderRole:
        return item.sender;
    case ItemDateRole:
        return item.date.toLocalTime();
    case ItemExtensionRole:
        return fileExtension(item.url);
    default:
        return QVariant();
    }
}

void SidebarModel::switchedToTab()
{
    if (!m_items.isEmpty()) {
        update();
        return;
    }
    // Carries no date bound, so it asks for the latest page.
    m_pending.insert(sendQuery(createQuery()), NewerItems);
}

void SidebarModel::update()
{
    qDebug() << Q_FUNC_INFO;
    QDomElement query = createQuery();
    query.setAttribute(QStringLiteral("after"), dateText(m_newest));
    m_pending.insert(sendQuery(query), NewerItems);
}

void SidebarModel::requestBacklog()
{
    // The flag stays up from here until handleResult gets items for this request, so repeated
    // calls in between send nothing.
    if (m_backlogPending)
        return;
    m_backlogPending = true;
    qDebug() << "backlog before" << m_oldest;
    QDomElement query = createQuery();
    query.setAttribute(QStringLiteral("before"), dateText(m_oldest));
    m_pending.insert(sendQuery(query), OlderItems);
}

QDomElement SidebarModel::createQuery() const
{
    QDomDocument document;
    QDomElement query = document.createElementNS(queryNamespace(m_type), QStringLiteral("query"));
    query.setAttribute(QStringLiteral("limit"), QString::number(pageSize));
    return query;
}

QString SidebarModel::sendQuery(const QDomElement &query)
{
    ++m_requestCounter;
    // Base 36 keeps the id short: the 35th request of a model ends in "-z", the 36th in "-10". The
    // growing counter keeps ids apart within one model.
    const QString id = QString::number(qHash(m_jid, 0), 36) + QLatin1Char('-') + QString::number(m_requestCounter, 36);
    if (m_connection && !m_jid.isEmpty()) {
        QXmppIq iq(QXmppIq::Get);
        iq.setId(id);
        iq.setTo(m_jid);
        iq.setExtensions({QXmppElement(query)});
        m_connection->sendPacket(iq);
    }
    return id;
}

void SidebarModel::forgetRequest(const QString &id)
{
    m_pending.remove(id);
}

void SidebarModel::handleResult(const QDomNodeList &items, const QString &id)
{
    QElapsedTimer timer;
    timer.start();
    qDebug() << "sidebar items" << items.size();
    // readItem uses the connection unchecked, so this test has to come first. An empty answer to a
    // backlog request also leaves here, with m_backlogPending still set, which stops further
    // backlog requests once the oldest item has been reached.
    if (!m_connection || items.isEmpty())
        return;
    const RequestKind kind = m_pending.take(id);
    if (kind == OlderItems)
        m_backlogPending = false;

    // Items are collected before the list is touched because beginInsertRows needs the exact
    // number of new rows, and nodes that are not elements are skipped.
    QVector<SidebarItem> added;
    for (int i = 0; i < items.size(); ++i) {
        const QDomElement element = items.at(i).toElement();
        if (element.isNull())
            continue;
        const SidebarItem item = readItem(element);
        if (item.date.isValid()) {
            // Starting empty, items dated 10:00 and 12:00 set m_oldest to 10:00 and m_newest to
            // 12:00, so the next update asks for items after 12:00 and the next backlog for items
            // before 10:00. An item without a valid date is listed but moves neither bound.
            m_newest = m_newest.isValid() ? qMax(m_newest, item.date) : item.date;
            m_oldest = m_oldest.isValid() ? qMin(m_oldest, item.date) : item.date;
        }
        added.append(item);
    }
    if (added.isEmpty())
        return;
    // With 50 items held, 20 older ones become rows 50 to 69, while 20 newer ones become rows 0 to
    // 19. Prepending one by one reverses the order of the answer.
    const int first = kind == OlderItems ? m_items.size() : 0;
    beginInsertRows(QModelIndex(), first, first + added.size() - 1);
    for (const SidebarItem &item : added) {
        if (kind == OlderItems)
            m_items.append(item);
        else
            m_items.prepend(item);
    }
    endInsertRows();
    qDebug() << "took" << timer.elapsed();
}

SidebarItem SidebarModel::readItem(const QDomElement &element) const
{
    SidebarItem item;
    if (m_type == LinkSidebar) {
        item.url = element.firstChildElement(QStringLiteral("url")).text();
        item.name = item.url;
    } else {
        const FileAttachment file(element);
        item.url = file.fileUrl;
        item.name = file.fileName;
    }
    item.date = QDateTime::fromString(element.firstChildElement(QStringLiteral("date")).text(), Qt::ISODateWithMs);
    // The sender's JID is put together from two fields: group_id 7 and user_id 42 give "7_42@"
    // followed by the connection's domain.
    const QString senderJid = element.firstChildElement(QStringLiteral("group_id")).text() + QLatin1Char('_')
        + element.firstChildElement(QStringLiteral("user_id")).text() + QLatin1Char('@') + m_connection->domain();
    item.sender = m_connection->userJidsName(senderJid);
    return item;
}
