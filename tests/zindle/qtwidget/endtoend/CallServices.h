// What calls between real zindle programs meet on this machine: the local media service, the
// local chat service whose streamer resolver names it and signs call credentials with its
// secret, and a sound server of the test's own (a tone for a microphone, a speaker that plays
// into nothing). Everything it started stops when it goes, also after a failed test.
#pragma once

#include "tests/service/ChatService.h"
#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"

#include <QString>
#include <QTemporaryDir>

class CallServices
{
public:
    CallServices();

    // Empty once all run; otherwise what did not start.
    QString start();

    const ChatService &chat() const { return m_chat; }
    const LocalMediaService &media() const { return m_media; }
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
    // Names itself to the programs started after it (PULSE_SERVER).
    tlv::test::PulseAudioDaemon m_sound;
};
