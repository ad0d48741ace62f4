#pragma once

#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/media/audio/RAudioChannel.h"

#include "tests/tlv_sdk/support/CallJournal.h"
#include "tests/tlv_sdk/support/MediaEventRecorder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tlv::test {

using Samples = std::vector<std::int16_t>;

// 20 ms stretches where `said` is loud but `heard`, `lag` samples later, is nearly silent:
// holes that concealment should have filled. Only `said`'s samples `from` up to `to` count.
int holesIn(const Samples& said, const Samples& heard, std::size_t lag, std::size_t from = 0,
            std::size_t to = SIZE_MAX);

// One end of a call: its own voice engine, fed and drained by the test 10 ms at a time
// (48 kHz mono), and an audio channel on the given transport.
class AudioChannelSide {
public:
    static constexpr int kRate = 48000;
    static constexpr std::size_t kFrame = 480;

    AudioChannelSide(std::uint32_t ssrc, std::shared_ptr<comm::MediaTransport> transport,
                     media::RAudioChannelOptions options = {});
    ~AudioChannelSide();

    AudioChannelSide(const AudioChannelSide&) = delete;
    AudioChannelSide& operator=(const AudioChannelSide&) = delete;

    // Hands these whole 10 ms frames to the microphone side of the engine.
    void speak(const Samples& samples);
    // Takes `frames` times 10 ms of the engine's playout mix.
    Samples listen(std::size_t frames);

    const std::uint32_t ssrc;
    std::shared_ptr<media::WebRtc> engine;
    std::shared_ptr<MediaEventRecorder> events = std::make_shared<MediaEventRecorder>();
    CallJournal deviceReconfigurations;
    // The reconfiguration then throws MediaException 4003.
    std::atomic<bool> failReconfiguration{false};
    std::shared_ptr<media::RAudioChannel> channel;
};

}  // namespace tlv::test
