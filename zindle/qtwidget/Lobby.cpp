#include "zindle/qtwidget/Lobby.h"

#include "zindle/qtwidget/ZinMainWindow.h"

Lobby::Lobby(ZinMainWindow *mainWindow) : QSplitter(mainWindow)
{
    setObjectName(QStringLiteral("lobby"));
}

void Lobby::setServerConnection(ServerConnection *) {}
