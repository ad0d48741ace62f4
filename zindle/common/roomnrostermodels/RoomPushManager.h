// Applies the service's room pushes (rooms deleted, changed or created elsewhere) to the room
// directory. A push is an IQ set from the room host or the server; it is answered with a
// result, and anyone else's is left to the library, which refuses it.
#pragma once

#include <QPointer>
#include <QXmppClientExtension.h>

class RoomListModel;
class ServerConnection;

class RoomPushManager : public QXmppClientExtension
{
    Q_OBJECT

public:
    RoomPushManager(RoomListModel *model, ServerConnection *serverConnection);

    bool handleStanza(const QDomElement &stanza) override;

private:
    bool comesFromService(const QString &from) const;

    QPointer<RoomListModel> m_model;
    QPointer<ServerConnection> m_serverConnection;
};
