/*
 * Playing and recording follow one pattern. start() opens the stream on the caller's thread, so a
 * refusal comes back as text, then hands it to a new thread that moves one block per turn and
 * frees the stream when its loop ends. After each block the thread notes the running sample count
 * with a clock time corrected by the latency, and at() works back from those notes. The notes are
 * locked and can be queried mid-stream; the recorded samples are not, so they are read only after
 * stop() has joined the thread.
 */
#include "bench/zindle/call/TimedSound.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

namespace call_bench {
namespace {

constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, kSoundRate, 1};
// 480 mono samples of two bytes each: 960 bytes.
constexpr std::uint32_t kBlockBytes = kSoundBlock * sizeof(std::int16_t);

std::chrono::microseconds latencyOf(pa_simple *stream)
{
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream, &error);
    // A failed query counts as no latency, so the block's time is then the bare clock reading.
    return std::chrono::microseconds(latency == pa_usec_t(-1) ? 0 : latency);
}

} // namespace

void SampleTimes::add(std::size_t endSample, SoundClock::time_point endAt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ends.emplace_back(endSample, endAt);
}

std::optional<SoundClock::time_point> SampleTimes::at(std::size_t sample) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The search needs ascending ends, which holds as each stream's single thread adds growing
    // counts. Sample 700 finds end 960 and lies 260 samples, about 5.4 ms, before its time.
    const auto end = std::lower_bound(m_ends.begin(), m_ends.end(), sample,
                                      [](const auto &block, std::size_t value) { return block.first < value; });
    // A distance of exactly one block passes: sample 0 is found through end 480, 10 ms before it.
    if (end == m_ends.end() || end->first - sample > kSoundBlock)
        return std::nullopt;
    return end->second - std::chrono::microseconds((end->first - sample) * 1000000 / kSoundRate);
}

RealTimeFeed::RealTimeFeed(std::string server, std::string sink, std::chrono::milliseconds latency, Fill fill)
    : m_server(std::move(server)), m_sink(std::move(sink)), m_latency(latency), m_fill(std::move(fill))
{
}

RealTimeFeed::~RealTimeFeed()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::string RealTimeFeed::start()
{
    pa_buffer_attr buffering{};
    buffering.maxlength = std::uint32_t(-1);
    // 30 ms becomes 2880 bytes, three blocks; the fields set to -1 are left to the server.
    buffering.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(m_latency.count()) * 1000, &kSpec));
    buffering.prebuf = std::uint32_t(-1);
    buffering.minreq = std::uint32_t(-1);
    buffering.fragsize = std::uint32_t(-1);
    int error = 0;
    pa_simple *stream = pa_simple_new(m_server.c_str(), "bench", PA_STREAM_PLAYBACK, m_sink.c_str(), "feed", &kSpec,
                                      nullptr, &buffering, &error);
    if (stream == nullptr)
        return "no stream into " + m_sink + ": " + pa_strerror(error);
    m_thread = std::thread([this, stream] { play(stream); });
    return {};
}

void RealTimeFeed::play(void *opened)
{
    auto *stream = static_cast<pa_simple *>(opened);
    std::vector<std::int16_t> block(kSoundBlock);
    for (std::size_t first = 0; !m_stop; first += kSoundBlock) {
        // Clearing first means a fill that writes nothing plays silence, not the previous block
        // again.
        std::fill(block.begin(), block.end(), 0);
        m_fill(first, block);
        int error = 0;
        // Blocks while the stream holds its latency's worth: the sink's clock paces the feed.
        if (pa_simple_write(stream, block.data(), kBlockBytes, &error) < 0)
            break;
        // The latency runs to where the last sample written comes out of the sink.
        m_times.add(first + kSoundBlock, SoundClock::now() + latencyOf(stream));
    }
    pa_simple_free(stream);
}

TimedRecording::TimedRecording(std::string server, std::string source)
    : m_server(std::move(server)), m_source(std::move(source))
{
}

TimedRecording::~TimedRecording()
{
    stop();
}

std::string TimedRecording::start()
{
    pa_buffer_attr buffering{};
    buffering.maxlength = std::uint32_t(-1);
    buffering.fragsize = kBlockBytes;
    int error = 0;
    pa_simple *stream = pa_simple_new(m_server.c_str(), "bench", PA_STREAM_RECORD, m_source.c_str(), "record",
                                      &kSpec, nullptr, &buffering, &error);
    if (stream == nullptr)
        return "no recording of " + m_source + ": " + pa_strerror(error);
    // Grown as it records, the buffer would move to fresh memory time and again mid-call.
    m_samples.reserve(std::size_t(kSoundRate) * 60);
    m_thread = std::thread([this, stream] { record(stream); });
    return {};
}

void TimedRecording::stop()
{
    // The flag is checked once a block, so the join waits for the read under way. A second call,
    // as from the destructor, finds nothing to join.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TimedRecording::record(void *opened)
{
    auto *stream = static_cast<pa_simple *>(opened);
    std::vector<std::int16_t> block(kSoundBlock);
    while (!m_stop) {
        int error = 0;
        if (pa_simple_read(stream, block.data(), kBlockBytes, &error) < 0)
            break;
        // The latency runs from where the next sample to read went into the source.
        const SoundClock::time_point endAt = SoundClock::now() - latencyOf(stream);
        // Appending comes before add(), so that the new size is this block's end.
        m_samples.insert(m_samples.end(), block.begin(), block.end());
        m_times.add(m_samples.size(), endAt);
    }
    pa_simple_free(stream);
}

} // namespace call_bench
