// Makes the sidebar models (files and links of a conversation) and routes the service's
// answers to them. An extension of the session's XMPP client.
#pragma once

#include <QPointer>
#include <QXmppClientExtension.h>

class ServerConnection;

class SidebarModelFactory : public QXmppClientExtension
{
    Q_OBJECT

public:
    explicit SidebarModelFactory(ServerConnection *serverConnection);

    bool handleStanza(const QDomElement &stanza) override;

private:
    QPointer<ServerConnection> m_serverConnection;
};
