// What calls between clients meet on this machine: the local media service, and the local chat
// service whose streamer resolver names it and signs call credentials with its secret. Both stop
// when it goes, also after a failed test.
#pragma once

#include "tests/service/ChatService.h"
#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/TestCa.h"

#include <QString>
#include <QTemporaryDir>

class CallServices
{
public:
    CallServices();

    // Empty once both run; otherwise what did not start.
    QString start();

    const ChatService &chat() const { return m_chat; }
    const LocalMediaService &media() const { return m_media; }
    LocalMediaService &media() { return m_media; }
    // A PEM file of the authorities a client trusts for the chat service, its web host (the
    // streamer resolver) and the media service.
    QString authorityFile() const;
    // The resolver's host and port, for the client's "mediaResolverHost" setting.
    QString resolverHost() const;

private:
    QTemporaryDir m_directory;
    TestCa m_streamerAuthority;
    LocalMediaService m_media;
    ChatService m_chat;
};
