#pragma once

#include <cstdint>
#include <set>

#include "tlv_sdk/src/client/core/media/control/Channel.h"

namespace tlv::media {

struct SpeechLevel {
    int activity = 0;
    bool activeSpeaker = false;
};

// The speech measurement of an audio channel.
class SpeechChannel {
public:
    virtual ~SpeechChannel() = default;

    virtual void measureSpeechActivity(bool enabled) = 0;
    // -1 is the local user.
    virtual SpeechLevel speechLevel(std::int64_t userId) = 0;
};

// The audio of one scope connection: the local microphone sent over the audio link and
// one played stream per remote participant.
class AudioChannel : public Channel, public SpeechChannel {
public:
    virtual void startSending() = 0;
    virtual void stopSending() = 0;
    virtual void startPlayout() = 0;
    virtual void stopPlayout() = 0;
    virtual void captureDeviceChanged() = 0;
    virtual void outputDeviceChanged() = 0;
    // `playing`: the participant's stream plays at once.
    virtual void addParticipant(std::uint32_t ssrc, std::int64_t userId, bool playing) = 0;
    virtual void removeParticipant(std::uint32_t ssrc) = 0;
    // Only these users' audio is played.
    virtual void setAllowedSenders(const std::set<std::int64_t>& users) = 0;
};

}  // namespace tlv::media
