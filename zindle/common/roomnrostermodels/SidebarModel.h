// The files or links shared in one conversation, as the service lists them: the latest page
// first, newer items on update, older ones page by page on request.
#pragma once

#include "zindle/common/ServerConnection.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QVector>

class QDomElement;
class QDomNodeList;

struct SidebarItem {
    QString name;    // as received (not escaped)
    QString url;     // as received (not escaped)
    QString sender;  // display name of the user who shared it
    QDateTime date;
};

class SidebarModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(SidebarType type READ type WRITE setType)
    Q_PROPERTY(QString jid READ jid WRITE setJid)

public:
    enum SidebarType { NoneSidebar = 0, FileSidebar = 1, LinkSidebar = 2 };
    Q_ENUM(SidebarType)

    enum SidebarRoles {
        ItemNameRole = Qt::UserRole,
        ItemUrlRole,
        ItemSenderRole,
        ItemDateRole,
        ItemExtensionRole,
        SidebarTypeRole,
    };

    explicit SidebarModel(QObject *parent = nullptr);

    SidebarType type() const { return m_type; }
    void setType(SidebarType type) { m_type = type; }
    QString jid() const { return m_jid; }
    void setJid(const QString &jid) { m_jid = jid; }
    void setServerConnection(ServerConnection *connection) { m_connection = connection; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The latest items when empty, else what is newer than the newest item.
    Q_INVOKABLE void switchedToTab();
    Q_INVOKABLE void update();
    // Items older than the oldest one; one request at a time, none after an empty answer.
    Q_INVOKABLE void requestBacklog();

    // Whether id is a request of this model still waiting for its answer.
    bool isPending(const QString &id) const { return m_pending.contains(id); }
    // Adds the items of the answer to request id.
    void handleResult(const QDomNodeList &items, const QString &id);
    // Drops a request that failed.
    void forgetRequest(const QString &id);

    static QString queryNamespace(SidebarType type);

private:
    enum RequestKind { NewerItems = 0, OlderItems = 1 };

    QDomElement createQuery() const;
    QString sendQuery(const QDomElement &query);
    SidebarItem readItem(const QDomElement &item) const;

    QVector<SidebarItem> m_items;
    SidebarType m_type = NoneSidebar;
    QString m_jid;
    QPointer<ServerConnection> m_connection;
    QDateTime m_newest;
    QDateTime m_oldest;
    QHash<QString, RequestKind> m_pending;
    bool m_backlogPending = false;
    int m_requestCounter = 0;
};

Q_DECLARE_METATYPE(SidebarModel::SidebarType)
