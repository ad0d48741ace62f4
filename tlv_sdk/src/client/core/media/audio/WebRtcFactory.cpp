/*
 * Brings up the voice engine, hands out its interfaces and takes it all down again. A non-null
 * voiceEngine_ marks an engine that exists: it makes a second createVoiceEngine or a second
 * releaseAll a logged no-op and tells the destructor whether work is left. The getters return the
 * pointers stored at creation, so a pointer fetched earlier must not be used after releaseAll.
 * Teardown runs in a fixed order: terminate the engine, release the interfaces, delete the engine,
 * close the device.
 */
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/voice/devices/NullAudioBackend.h"
#include "tlv_sdk/voice/devices/PulseAudioBackend.h"

#include <string>

namespace tlv::media {
namespace {

constexpr unsigned kTraceFilter = voice::kTraceError | voice::kTraceCritical;  // 0xc

// Takes the named interface from the engine; a missing one fails the creation.
template <class Interface>
void obtain(voice::VoiceEngine* engine, Interface*& slot, const char* name) {
    // The slot is the member itself, so a missing interface leaves it null, which release skips
    // and stored rejects.
    slot = Interface::GetInterface(engine);
    if (slot == nullptr) {
        const std::string message = std::string("Error creating ") + name + " interface";
        TLV_LOG_ERROR(message);
        // voiceEngine_ stays set when this is thrown, so the destructor still releases the
        // interfaces obtained before the missing one.
        throw MediaException(message, error_code::kVoiceEngineFailed);
    }
}

// Behind every getter: a slot is null before creation, after a failed obtain and after releaseAll,
// and each of these ends in the exception instead of a null pointer for the caller.
template <class Interface>
Interface* stored(Interface* slot, const char* name) {
    if (slot == nullptr) {
        TLV_LOG_ERROR("failed to get interface " << name);
        throw MediaException(std::string("Failed to get interface ") + name, error_code::kUnspecified);
    }
    return slot;
}

// Clearing the slot makes a repeated release harmless and lets releaseAll run on a half-created
// engine.
template <class Interface>
void release(Interface*& slot) {
    if (slot != nullptr) {
        slot->Release();
        slot = nullptr;
    }
}

std::unique_ptr<voice::AudioDeviceBackend> openAudioDevice() {
    if (auto server = voice::PulseAudioBackend::connect()) {
        TLV_LOG_NOTE("audio devices of the PulseAudio sound server");
        return server;
    }
    TLV_LOG_WARN("no sound server answers; audio runs on the silent null device");
    return std::make_unique<voice::NullAudioBackend>();
}

}  // namespace

std::shared_ptr<WebRtc> WebRtcFactory::create() {
    // The constructor is private, so std::make_shared cannot call it. If the next line throws,
    // this pointer destroys the factory, and its destructor cleans up the partly created engine.
    std::shared_ptr<WebRtcFactory> factory(new WebRtcFactory());
    factory->createVoiceEngine();
    return factory;
}

WebRtcFactory::~WebRtcFactory() {
    if (voiceEngine_ != nullptr) {
        TLV_LOG_WARN("releaseAll was not called, calling it now");
        // A destructor is noexcept by default, so an exception leaving it would end the process;
        // it is logged instead.
        try {
            releaseAll();
        } catch (const std::exception& failure) {
            TLV_LOG_ERROR("exception while releasing the voice engine: " << failure.what());
        }
    }
}

void WebRtcFactory::createVoiceEngine() {
    if (voiceEngine_ != nullptr) {
        TLV_LOG_ERROR("voice engine has already been created");
        return;
    }
    voiceEngine_ = voice::VoiceEngine::Create();
    if (voiceEngine_ == nullptr) {
        TLV_LOG_ERROR("failed to create voice engine");
        throw MediaException("failed to create voice engine", error_code::kUnspecified);
    }
    // Trace output is set up before the interfaces are obtained, so that trouble during creation
    // and Init already reaches the log. A logger that cannot be set costs only the trace; creation
    // goes on.
    voice::VoiceEngine::SetTraceFilter(kTraceFilter);
    if (voice::VoiceEngine::SetTraceCallback(&WebRtcLogger::instance()) != 0) {
        TLV_LOG_ERROR("failed to set WebRTC logger");
    }
    obtain(voiceEngine_, base_, "VoEBase");
    obtain(voiceEngine_, file_, "VoEFile");
    obtain(voiceEngine_, codec_, "VoECodec");
    obtain(voiceEngine_, network_, "VoENetwork");
    obtain(voiceEngine_, rtpRtcp_, "VoERTP_RTCP");
    obtain(voiceEngine_, hardware_, "VoEHardware");
    obtain(voiceEngine_, videoSync_, "VoEVideoSync");
    obtain(voiceEngine_, volumeControl_, "VoEVolumeControl");
    obtain(voiceEngine_, audioProcessing_, "VoEAudioProcessing");
    obtain(voiceEngine_, externalMedia_, "VoEExternalMedia");
    device_ = openAudioDevice();
    // The engine gets a plain pointer while device_ keeps ownership, so the device must stay open
    // until the engine is terminated.
    if (base_->Init(device_.get()) != 0) {
        TLV_LOG_ERROR("failed to initialize voice engine");
        throw MediaException("failed to initialize voice engine", error_code::kUnspecified);
    }
}

void WebRtcFactory::releaseAll() {
    if (voiceEngine_ == nullptr) {
        TLV_LOG_ERROR("Voice engine has already been terminated");
        return;
    }
    // base_ is null here when creation failed at the first interface. A failed Terminate is only
    // logged, so that the rest is still released; LastError needs base_, which is therefore
    // released afterwards.
    if (base_ != nullptr && base_->Terminate() != 0) {
        TLV_LOG_ERROR("VoiceEngine error, code: " << base_->LastError());
    }
    // Cleared as released, so the getters fail instead of handing out released interfaces.
    release(base_);
    release(file_);
    release(codec_);
    release(network_);
    release(rtpRtcp_);
    release(hardware_);
    release(videoSync_);
    release(volumeControl_);
    release(audioProcessing_);
    release(externalMedia_);
    // The interfaces belong to this engine, so it is deleted only after all of them are released.
    voice::VoiceEngine::Delete(voiceEngine_);
    voiceEngine_ = nullptr;
    // Terminated, the engine no longer calls the device.
    device_.reset();
}

voice::VoEBase* WebRtcFactory::getVoEBase() { return stored(base_, "VoEBase"); }
voice::VoEFile* WebRtcFactory::getVoEFile() { return stored(file_, "VoEFile"); }
voice::VoECodec* WebRtcFactory::getVoECodec() { return stored(codec_, "VoECodec"); }
voice::VoENetwork* WebRtcFactory::getVoENetwork() { return stored(network_, "VoENetwork"); }
voice::VoERTP_RTCP* WebRtcFactory::getVoERTP_RTCP() { return stored(rtpRtcp_, "VoERTP_RTCP"); }
voice::VoEHardware* WebRtcFactory::getVoEHardware() { return stored(hardware_, "VoEHardware"); }
voice::VoEVideoSync* WebRtcFactory::getVoEVideoSync() { return stored(videoSync_, "VoEVideoSync"); }
voice::VoEVolumeControl* WebRtcFactory::getVoEVolumeControl() { return stored(volumeControl_, "VoEVolumeControl"); }
voice::VoEAudioProcessing* WebRtcFactory::getVoEAudioProcessing() {
    return stored(audioProcessing_, "VoEAudioProcessing");
}
voice::VoEExternalMedia* WebRtcFactory::getVoEExternalMedia() { return stored(externalMedia_, "VoEExternalMedia"); }

WebRtcLogger& WebRtcLogger::instance() {
    // A function-local static belongs to no factory, so the callback object outlives the engine of
    // any factory that ends before program exit.
    static WebRtcLogger logger;
    return logger;
}

// The length is not used: the message is logged as a zero-terminated string.
void WebRtcLogger::Print(voice::TraceLevel level, const char* message, int /*length*/) {
    const bool serious = level == voice::kTraceWarning || level == voice::kTraceError || level == voice::kTraceCritical;
    // Among the errors: every received packet the engine cannot decode.
    if (serious) {
        TLV_LOG_WARN_LIMITED("[WEBRTC] " << message);
    } else {
        TLV_LOG_NOTE("[WEBRTC] " << message);
    }
}

}  // namespace tlv::media
