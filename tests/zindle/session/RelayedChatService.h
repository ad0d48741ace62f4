#pragma once

#include "tests/service/ChatService.h"
#include "tests/zindle/session/TcpRelay.h"

class ServerConnection;

// A private chat service behind a relay: a session keeps the relay's address while the service
// stops and starts again on another port with an authority of its own.
class RelayedChatService
{
public:
    // The service, then the relay in front of it.
    bool start();
    // Starts the stopped service again, points the relay at it and has the session's socket
    // trust its new authority (the socket keeps the authorities it was made with).
    bool startAgain(ServerConnection &session);
    quint16 port() const { return relay.port(); }

    ChatService service;
    TcpRelay relay;
};
