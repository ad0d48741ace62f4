// Makes the sidebar models (files and links of a conversation), one per conversation and
// kind, each behind a proxy sorting it newest first, and routes the service's answers to the
// model that asked. An extension of the session's XMPP client.
#pragma once

#include "zindle/common/ServerConnection.h"

#include "zindle/common/roomnrostermodels/SidebarModel.h"

#include <QMultiHash>
#include <QPointer>
#include <QXmppClientExtension.h>

class QSortFilterProxyModel;

class SidebarModelFactory : public QXmppClientExtension
{
    Q_OBJECT

public:
    explicit SidebarModelFactory(ServerConnection *serverConnection);

    // Created on first request; the proxy has no parent and owns the model.
    QSortFilterProxyModel *model(const QString &jid, SidebarModel::SidebarType type);

    bool handleStanza(const QDomElement &stanza) override;

private slots:
    void sidebarModelDeleted(QObject *model);

private:
    SidebarModel *findModel(const QString &jid, SidebarModel::SidebarType type) const;
    void acknowledge(const QDomElement &stanza);

    QMultiHash<QString, QPointer<SidebarModel>> m_models;
    QPointer<ServerConnection> m_serverConnection;
};
