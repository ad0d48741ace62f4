#pragma once

#include "tlv_sdk/src/client/core/media/audio/WebRtc.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace tlv::media {

// A voice channel that captures, processes and plays out but sends nothing: it gives the
// microphone its speech level while no call runs, and plays the test sound.
class AudioTest : public voice::Transport {
public:
    // Throws MediaException (4005) when the channel cannot be created or set up.
    explicit AudioTest(std::shared_ptr<WebRtc> voiceEngine);
    ~AudioTest() override;
    AudioTest(const AudioTest&) = delete;
    AudioTest& operator=(const AudioTest&) = delete;

    // Every packet is discarded and reported as sent.
    int SendPacket(int channel, const void* data, std::size_t length) override;
    int SendRTCPPacket(int channel, const void* data, std::size_t length) override;

    // None of these throws; engine failures are logged.
    void start();
    void stop();
    void playFile(const std::string& path);
    bool isPlayingFile();
    void stopPlayingFile();

private:
    void logFailure(int result);
    void runEach(const char* what, std::initializer_list<int (voice::VoEBase::*)(int)> calls);

    std::shared_ptr<WebRtc> voiceEngine_;
    int channel_ = -1;
};

}  // namespace tlv::media
