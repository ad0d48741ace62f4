// The directory page of the main window, first in its page stack. Only its frame exists so
// far: the page the window shows and the requests it makes of the window.
#pragma once

#include <QSplitter>

class ServerConnection;
class ZinMainWindow;

class Lobby : public QSplitter
{
    Q_OBJECT

public:
    explicit Lobby(ZinMainWindow *mainWindow);

    void setServerConnection(ServerConnection *connection);

signals:
    void channelActivated(const QString &jid);
    void oneToOneInitiated(const QString &jid);
    void createRoom();
};
