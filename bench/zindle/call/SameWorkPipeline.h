// One end of a one-to-one call built from GStreamer's elements as Debian ships them, doing the
// work an engine does in such a call: a 1280x720 source at 30 pictures a second (the synthetic
// camera's own 24-bit RGB pictures, drawn beforehand and read from files, so that the encoder has
// the engine's pictures and the source costs about what a camera's copy does) scaled and converted to 640x480 I420, passed on at the picture rate the engine sends, VP8 encoded on one
// thread in real time at the engine's bitrate and with its encoder settings, RTP, SRTP, UDP;
// 48 kHz stereo to Opus at 64 kbit/s with the engine's settings, RTP, SRTP, UDP. What the other end sends comes back over
// UDP through SRTP, a jitter buffer and the decoders (VP8 with the engine's deblocking); of the
// decoded pictures as many a second as the engine shows are converted to 32-bit RGB and shown on
// a sink synchronised to the clock, as the engine's lip sync hands a picture to its renderer when
// it is due, and the sound is played into a sink clocked in real time.
//
// Each end is two processes, one receiving and one sending: both ends' receivers start before
// the senders, so each receiver gets the other's first picture, a key frame, and none is asked
// for. Run either by zindle_same_work_end, which follows changing rates and counts, or by
// gst-launch-1.0 at fixed rates, the lean form to hold the first against. Stopped when the
// object goes away.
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

// Writes the synthetic camera's 1280x720 pictures, one whole pass of its bar, into the directory
// as the reference's source reads them: 24-bit RGB, rows top down. False when one was not written.
bool writeCameraPictures(const std::string &directory);

// The camera source of a sending half alone, its pictures dropped when due: its share of an end's
// cost. Stopped when the object goes away.
std::unique_ptr<tlv::test::ChildProcess> startCameraSource(const std::string &pictures, const std::string &outputFile);

// Loopback UDP ports free at the moment of asking, as many as asked for, outside the range the
// system hands out by itself.
std::vector<int> freeUdpPorts(int count);

// What an end sends and shows: kbit/s the encoder aims at, pictures a second encoded and shown.
struct PipelineRates {
    int videoKbps;
    int sentFps;
    int shownFps;
};

// What an end counted so far: pictures shown and encoded, bytes out of the encoder.
struct PipelineCounts {
    std::int64_t shown = 0;
    std::int64_t sent = 0;
    std::int64_t bytes = 0;
};

class SameWorkPipeline
{
public:
    enum class Runner { Own, Launch };

    // Starts the receiving half; `end` (0 or 1) tells the two ends' SSRCs apart. The camera's
    // pictures are in `pictures` (writeCameraPictures); the processes' output goes to files in
    // `outputDirectory`.
    SameWorkPipeline(Runner runner, int end, const PipelinePorts &ports, const PipelineRates &rates,
                     const std::string &pictures, const std::string &outputDirectory);

    // Starts the sending half: once the other end receives.
    void startSending();
    // Empty while the processes run; otherwise how one ended and what it printed.
    std::string failure();
    // The processor time of both processes, all their threads.
    std::chrono::nanoseconds cpuTime() const;
    // The counts as of now (zindle_same_work_end only); nothing counted when a half did not answer.
    PipelineCounts counts();
    // From now on the rates given (zindle_same_work_end only). The calling process must ignore
    // SIGPIPE: a half may have ended.
    void follow(const PipelineRates &rates);

private:
    std::unique_ptr<tlv::test::ChildProcess> start(const std::string &description, const char *name) const;

    Runner m_runner;
    int m_end;
    PipelinePorts m_ports;
    PipelineRates m_rates;
    std::string m_pictures;
    std::string m_outputDirectory;
    std::unique_ptr<tlv::test::ChildProcess> m_receiver;
    std::unique_ptr<tlv::test::ChildProcess> m_sender;
};

} // namespace call_bench
