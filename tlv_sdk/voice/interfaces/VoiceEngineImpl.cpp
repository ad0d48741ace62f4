/*
 * Creates and deletes the engine object and hands out its sub-interfaces. Create makes a
 * VoiceEngineImpl, GetInterface acquires one of its members, and Delete refuses while any of them
 * is still referenced. The interfaces live inside the engine, so deleting it earlier would leave
 * their holders with dangling pointers.
 */
#include "tlv_sdk/voice/interfaces/VoiceEngineImpl.h"

#include "tlv_sdk/voice/core/Trace.h"

namespace tlv::voice {

bool VoiceEngineImpl::unreferenced() const {
    // A sub-interface added to the engine must join this sum, or Delete would not notice that it
    // is held.
    return base.references() + codec.references() + file.references() + network.references() +
               rtpRtcp.references() + hardware.references() + videoSync.references() + volumeControl.references() +
               audioProcessing.references() + externalMedia.references() ==
           0;
}

VoiceEngine* VoiceEngine::Create() {
    return new VoiceEngineImpl();
}

bool VoiceEngine::Delete(VoiceEngine*& engine) {
    // The downcast relies on the engine having come from Create, and it keeps a null pointer null.
    auto* impl = static_cast<VoiceEngineImpl*>(engine);
    if (impl == nullptr) {
        return false;
    }
    if (!impl->unreferenced()) {
        trace::print(kTraceError, "VoiceEngine::Delete while interfaces are still held");
        return false;
    }
    delete impl;
    // The pointer is taken by reference so that the caller's own copy is cleared. A refused Delete
    // leaves it usable for another try after the interfaces are released.
    engine = nullptr;
    return true;
}

int VoiceEngine::SetTraceFilter(unsigned filter) {
    trace::setFilter(filter);
    return 0;
}

int VoiceEngine::SetTraceCallback(TraceCallback* callback) {
    trace::setCallback(callback);
    return 0;
}

// Defines the static GetInterface of one interface: null for a null engine, otherwise whatever
// acquire() on the named engine member returns. The member must be a sub-interface field of
// VoiceEngineImpl.
#define TLV_VOICE_GET_INTERFACE(Interface, member)                          \
    Interface* Interface::GetInterface(VoiceEngine* engine) {               \
        return engine == nullptr ? nullptr                                   \
                                 : static_cast<VoiceEngineImpl*>(engine)->member.acquire(); \
    }

TLV_VOICE_GET_INTERFACE(VoEBase, base)
TLV_VOICE_GET_INTERFACE(VoECodec, codec)
TLV_VOICE_GET_INTERFACE(VoEFile, file)
TLV_VOICE_GET_INTERFACE(VoENetwork, network)
TLV_VOICE_GET_INTERFACE(VoERTP_RTCP, rtpRtcp)
TLV_VOICE_GET_INTERFACE(VoEHardware, hardware)
TLV_VOICE_GET_INTERFACE(VoEVideoSync, videoSync)
TLV_VOICE_GET_INTERFACE(VoEVolumeControl, volumeControl)
TLV_VOICE_GET_INTERFACE(VoEAudioProcessing, audioProcessing)
TLV_VOICE_GET_INTERFACE(VoEExternalMedia, externalMedia)

#undef TLV_VOICE_GET_INTERFACE

}  // namespace tlv::voice
