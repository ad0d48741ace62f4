// Renders one XMPP message of a conversation into its HTML block of the chat page.
// One per session; not a QObject.
#pragma once

class ServerConnection;

class MessageParser
{
public:
    explicit MessageParser(ServerConnection *connection);

private:
    ServerConnection *m_connection;
};
