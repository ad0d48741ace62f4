#include "SidebarModelFactory.h"

#include "ServerConnection.h"

SidebarModelFactory::SidebarModelFactory(ServerConnection *serverConnection)
    : m_serverConnection(serverConnection)
{
}

bool SidebarModelFactory::handleStanza(const QDomElement &)
{
    return false;
}
