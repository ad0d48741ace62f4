#pragma once

#include "tlv_sdk/voice/VoiceEngineTypes.h"

namespace tlv::voice {

// The voice engine: channels that capture, process, encode and send audio, and that
// receive, decode, mix and play it out. Its sub-interfaces (VoEBase, VoECodec, ...) are
// obtained with their GetInterface and each handed back with Release; the engine can be
// deleted once every interface is released.
class VoiceEngine {
public:
    static VoiceEngine* Create();
    // False (the engine stays) while an interface is still held.
    static bool Delete(VoiceEngine*& engine);

    // Process-wide trace output: the levels that pass, and where they go (nullptr: nowhere).
    static int SetTraceFilter(unsigned filter);
    static int SetTraceCallback(TraceCallback* callback);

protected:
    VoiceEngine() = default;
    virtual ~VoiceEngine() = default;
};

// What every sub-interface has: handing back the reference its GetInterface took.
class VoESubInterface {
public:
    // The references still held on this interface, or -1 when none was.
    virtual int Release() = 0;

protected:
    virtual ~VoESubInterface() = default;
};

}  // namespace tlv::voice
