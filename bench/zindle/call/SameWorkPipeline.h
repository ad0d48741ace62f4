// One end of a one-to-one call built from GStreamer's elements as Debian ships them, doing the
// work an engine does in such a call, in a gst-launch-1.0 process of its own: a 1280x720 source at
// 30 pictures a second (24-bit RGB, as the synthetic camera gives) scaled and converted to
// 640x480 I420, passed on at the engine's picture rate, VP8 encoded on one thread in real time at
// the engine's bitrate and with its encoder settings, RTP, SRTP, UDP; 48 kHz stereo to Opus at
// 64 kbit/s, RTP, SRTP, UDP. What the other end sends comes back over UDP through SRTP, a jitter
// buffer and the decoders, the pictures converted to 32-bit RGB and the sound played into a sink
// clocked in real time. Stopped when the object goes away.
#pragma once

#include "tests/tlv_sdk/support/ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace call_bench {

// The loopback UDP ports one end sends to and receives on; the other end's are the same, crossed.
struct PipelinePorts {
    int videoOut;
    int audioOut;
    int videoIn;
    int audioIn;

    PipelinePorts crossed() const { return {videoIn, audioIn, videoOut, audioOut}; }
};

// Loopback UDP ports free at the moment of asking, as many as asked for.
std::vector<int> freeUdpPorts(int count);

class SameWorkPipeline
{
public:
    // `end` (0 or 1) tells the two ends' SSRCs apart; the process's output goes to the file.
    SameWorkPipeline(int end, const PipelinePorts &ports, int videoKbps, int fps, const std::string &outputFile);

    // Empty while the process runs; otherwise how it ended and what it printed.
    std::string failure();
    // The processor time of the whole process, all its threads.
    std::chrono::nanoseconds cpuTime() const;
    // The pictures of the other end shown so far, as of the sink's last count (every 500 ms).
    std::int64_t picturesShown() const;

private:
    std::unique_ptr<tlv::test::ChildProcess> m_process;
};

} // namespace call_bench
