/*
 * Plays a test sound through a voice engine channel of its own, whose outgoing packets this object
 * takes as transport and drops. The constructor throws if the channel cannot be set up; later
 * failures are only logged, so callers do not learn of them. Playing a file does not start the
 * channel's playout, which is left to start.
 */
#include "tlv_sdk/src/client/core/media/audio/AudioTest.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::media {

AudioTest::AudioTest(std::shared_ptr<WebRtc> voiceEngine) : voiceEngine_(std::move(voiceEngine)) {
    voice::VoEBase* base = voiceEngine_->getVoEBase();
    channel_ = base->CreateChannel();
    if (channel_ == -1) {
        TLV_LOG_ERROR("failed to create voice engine channel: " << base->LastError());
        throw MediaException("Failed to create voice engine channel", error_code::kVoiceEngineFailed);
    }
    // The second call is made only if the first succeeded, and either failure takes the same
    // cleanup path.
    if (voiceEngine_->getVoENetwork()->RegisterExternalTransport(channel_, *this) != 0 ||
        voiceEngine_->getVoERTP_RTCP()->SetRTCPStatus(channel_, false) != 0) {
        TLV_LOG_ERROR("VoiceEngine error, code: " << base->LastError());
        // Nobody else would ever delete it.
        base->DeleteChannel(channel_);
        throw MediaException("VoiceEngine error", error_code::kVoiceEngineFailed);
    }
}

AudioTest::~AudioTest() {
    try {
        // Stops the channel before deleting it; the engine is held by a shared pointer, so it is
        // still there for both calls.
        stop();
        logFailure(voiceEngine_->getVoEBase()->DeleteChannel(channel_));
    } catch (const std::exception& failure) {
        TLV_LOG_ERROR("exception while destructing audio test: " << failure.what());
    }
}

// Reports every byte as sent although the packet goes nowhere, so the engine sees no transport
// failure.
int AudioTest::SendPacket(int, const void*, std::size_t length) {
    return static_cast<int>(length);
}

int AudioTest::SendRTCPPacket(int, const void*, std::size_t length) {
    return static_cast<int>(length);
}

void AudioTest::logFailure(int result) {
    if (result != 0) {
        TLV_LOG_ERROR("VoiceEngine error, code: " << voiceEngine_->getVoEBase()->LastError());
    }
}

void AudioTest::start() {
    runEach("start", {&voice::VoEBase::StartSend, &voice::VoEBase::StartReceive, &voice::VoEBase::StartPlayout});
}

void AudioTest::stop() {
    runEach("stop", {&voice::VoEBase::StopSend, &voice::VoEBase::StopReceive, &voice::VoEBase::StopPlayout});
}

// Calls each listed engine method on the channel. An error code is logged and the next call still
// runs, so a failed StopSend does not keep playout going; an exception ends the list.
void AudioTest::runEach(const char* what, std::initializer_list<int (voice::VoEBase::*)(int)> calls) {
    try {
        voice::VoEBase* base = voiceEngine_->getVoEBase();
        // Each is tried whatever the one before it gave.
        for (auto call : calls) {
            logFailure((base->*call)(channel_));
        }
    } catch (const std::exception& failure) {
        TLV_LOG_ERROR("cannot " << what << " the audio test: " << failure.what());
    }
}

bool AudioTest::isPlayingFile() {
    try {
        const int playing = voiceEngine_->getVoEFile()->IsPlayingFileLocally(channel_);
        // The engine's answer has three cases: negative is an error, logged and treated as not
        // playing, 0 is idle, and anything above is playing.
        if (playing < 0) {
            logFailure(playing);
            return false;
        }
        return playing != 0;
    } catch (const std::exception& failure) {
        TLV_LOG_ERROR("cannot ask the audio test's file: " << failure.what());
        return false;
    }
}

void AudioTest::playFile(const std::string& path) {
    try {
        // A sound still playing is stopped first, so a new request replaces it; the start is tried
        // even if that stop gave an error code.
        if (isPlayingFile()) {
            logFailure(voiceEngine_->getVoEFile()->StopPlayingFileLocally(channel_));
        }
        // Plays the file once, without looping, at unscaled volume and read as 16 kHz PCM.
        logFailure(voiceEngine_->getVoEFile()->StartPlayingFileLocally(channel_, path.c_str(), false,
                                                                       voice::kFileFormatPcm16kHzFile, 1.0, 0, 0));
    } catch (const std::exception& failure) {
        TLV_LOG_ERROR("cannot play the test sound: " << failure.what());
    }
}

void AudioTest::stopPlayingFile() {
    try {
        // With nothing playing the engine is not asked to stop, so repeated calls log no needless
        // error.
        if (isPlayingFile()) {
            logFailure(voiceEngine_->getVoEFile()->StopPlayingFileLocally(channel_));
        }
    } catch (const std::exception& failure) {
        TLV_LOG_ERROR("cannot stop the test sound: " << failure.what());
    }
}

}  // namespace tlv::media
