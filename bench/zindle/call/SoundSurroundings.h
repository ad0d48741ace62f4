// What the engines of a benchmark call need around them: directories and a sound server of the
// run's own. The server has null devices, so the engines list a microphone and a speaker and
// remote audio gets a stream; the engines' external audio stands in for both.
#pragma once

#include "bench/zindle/call/PrivateDirectory.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"

namespace call_bench {

struct SoundSurroundings {
    // The directories first: the server keeps its socket in the runtime one.
    const PrivateDirectory runtime{"XDG_RUNTIME_DIR"};
    const PrivateDirectory configuration{"XDG_CONFIG_HOME"};
    const PrivateDirectory data{"XDG_DATA_HOME"};
    tlv::test::PulseAudioDaemon sound{{"module-null-sink sink_name=speaker", "module-null-source source_name=microphone"}};

    bool ready() { return sound.waitUntilListening(); }
};

} // namespace call_bench
