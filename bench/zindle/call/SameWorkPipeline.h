// One end of a one-to-one call built from GStreamer's elements as Debian ships them, doing the
// work an engine does in such a call, in a process of its own (same_work_pipeline.py, which runs
// the pipeline as gst-launch-1.0 would and lets its picture rate change): a 1280x720 source at 30
// pictures a second (24-bit RGB, as the synthetic camera gives) scaled and converted to 640x480
// I420, passed on at the picture rate the engine sends, VP8 encoded on one thread in real time at
// the engine's bitrate and with its encoder settings, RTP, SRTP, UDP; 48 kHz stereo to Opus at
// 64 kbit/s, RTP, SRTP, UDP. What the other end sends comes back over UDP through SRTP, a jitter
// buffer and the decoders; of the decoded pictures as many a second as the engine shows are
// converted to 32-bit RGB and shown, and the sound is played into a sink clocked in real time.
// Stopped when the object goes away.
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

// Loopback UDP ports free at the moment of asking, as many as asked for, outside the range the
// system hands out by itself.
std::vector<int> freeUdpPorts(int count);

class SameWorkPipeline
{
public:
    // `end` (0 or 1) tells the two ends' SSRCs apart; the process's output goes to the file.
    SameWorkPipeline(int end, const PipelinePorts &ports, int videoKbps, int sentFps, int shownFps,
                     const std::string &outputFile);

    // Empty while the process runs; otherwise how it ended and what it printed.
    std::string failure();
    // What the process printed so far.
    std::string output() const;
    // The processor time of the whole process, all its threads.
    std::chrono::nanoseconds cpuTime() const;
    // The pictures of the other end shown so far and the own pictures encoded so far, as of the
    // last count (every 500 ms).
    std::int64_t picturesShown() const;
    std::int64_t picturesSent() const;
    // From now on lets as many pictures a second through to the encoder, or of the decoded ones
    // to the conversion and the sink. The calling process must ignore SIGPIPE (here and below):
    // the pipeline may have ended.
    void followSent(int fps);
    void followShown(int fps);
    // Makes the next picture sent a key frame: the other end may have started listening after
    // the first one, and without automatic key frames it would show nothing.
    void requestKeyFrame();

private:
    struct Counts {
        std::int64_t shown = 0;
        std::int64_t sent = 0;
    };
    Counts lastCounts() const;

    std::unique_ptr<tlv::test::ChildProcess> m_process;
};

} // namespace call_bench
