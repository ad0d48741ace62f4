#pragma once

#include "tlv_sdk/src/client/core/comm/StreamerCommunicator.h"
#include "tlv_sdk/src/client/core/media/audio/RAudioChannel.h"

#include "tests/tlv_sdk/support/CallJournal.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tlv::test {

using Samples = std::vector<std::int16_t>;

// 20 ms stretches where `said` is loud but `heard`, `lag` samples later, is nearly silent:
// holes that concealment should have filled.
int holesIn(const Samples& said, const Samples& heard, std::size_t lag);

// The streamer's end of the channel's media events; nothing else of it is used.
class MediaEventRecorder : public comm::StreamerCommunicator {
public:
    comm::AuthResult connect(const logic::ConnectionDescription&, const comm::StreamerEndpoint&) override { return {}; }
    void disconnect() override {}
    void sendMediaState(bool, bool, bool) override {}
    void sendMediaEvent(comm::MediaEventInfo event) override;
    void sendMessage(std::optional<std::int64_t>, const std::string&) override {}
    void announceEndpoint(const boost::asio::ip::udp::endpoint&, int) override {}
    void setEventListener(std::shared_ptr<comm::StreamerEventListener>) override {}
    void setTlsIdentity(std::shared_ptr<const netio::TlsIdentity>) override {}

    std::vector<comm::MediaEventInfo> events() const;

private:
    mutable std::mutex mutex_;
    std::vector<comm::MediaEventInfo> events_;
};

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
