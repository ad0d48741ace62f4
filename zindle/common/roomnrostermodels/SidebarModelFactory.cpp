#include "zindle/common/roomnrostermodels/SidebarModelFactory.h"

#include "zindle/common/ServerConnection.h"

SidebarModelFactory::SidebarModelFactory(ServerConnection *serverConnection)
    : m_serverConnection(serverConnection)
{
}

bool SidebarModelFactory::handleStanza(const QDomElement &)
{
    return false;
}
