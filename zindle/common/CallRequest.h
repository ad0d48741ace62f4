// What a call request asks for: AcceptVideo a video call, any other value an audio-only one.
// The incoming-call window answers with the same values.
#pragma once

#include <QObject>

class CallNotificationWindow
{
    Q_GADGET

public:
    enum Result {
        AcceptVideo = 0,
        AcceptAudio = 1,
        DeclineCall = 2,
    };
    Q_ENUM(Result)
};
