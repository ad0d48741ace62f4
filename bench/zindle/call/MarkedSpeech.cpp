#include "bench/zindle/call/MarkedSpeech.h"

#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <algorithm>
#include <cstdlib>

namespace call_bench {
namespace {

using tlv::voice::test::kFrame;
using tlv::voice::test::kRate;
using Samples = tlv::voice::test::Samples;
constexpr auto kTick = std::chrono::milliseconds(10);
// A sound device takes its block on a clock of its own, here half a tick after the microphone's
// block was handed in, and plays it over the next tick: a played sample is heard this long after
// its place in the played stream, as a said one was said at its place in the said stream.
constexpr auto kPullAfterInsert = kTick / 2;
constexpr double kPlayedLagMs = std::chrono::duration<double, std::milli>(kTick + kPullAfterInsert).count();
// A burst is looked for this long, less than marks are apart.
constexpr auto kBurstWindowTime = std::chrono::milliseconds(250);
constexpr std::size_t kBurstWindow = kRate / 4;
constexpr std::int16_t kHeardLevel = 2000;

std::size_t samplesIn(Clock::duration duration)
{
    return std::size_t(std::chrono::duration_cast<std::chrono::microseconds>(duration).count() * kRate / 1000000);
}

} // namespace

MarkedSpeech::MarkedSpeech(TLVPlatformHandle speaker, TLVPlatformHandle listener)
    : m_speaker(speaker), m_listener(listener)
{
}

MarkedSpeech::~MarkedSpeech()
{
    if (m_thread.joinable())
        m_thread.join();
}

void MarkedSpeech::start(std::function<std::optional<Clock::time_point>()> cameraStart, Clock::duration warmUp,
                         Clock::duration measured, int markEvery)
{
    m_thread = std::thread([=] { talk(cameraStart, warmUp, measured, markEvery); });
}

void MarkedSpeech::talk(std::function<std::optional<Clock::time_point>()> cameraStart, Clock::duration warmUp,
                        Clock::duration measured, int markEvery)
{
    const Samples burst = tlv::voice::test::sweep(0.02, 1000, 1000);
    const Clock::time_point first = Clock::now();
    m_measuredFrom = first + warmUp;
    m_measuredUntil = m_measuredFrom + measured;
    const std::size_t ticks = samplesIn(warmUp + measured) / kFrame;
    // Grown as it is played, the record would move to fresh memory time and again on this
    // thread, whose time counts as the call's.
    m_played.reserve(ticks * kFrame);
    Samples said(kFrame);
    const Samples silence(kFrame, 0);
    Samples played(kFrame);
    std::optional<Clock::time_point> camera;
    std::uint32_t nextMark = 0;
    for (std::size_t tick = 0; tick < ticks; ++tick) {
        // A microphone hands a block in once it has been said.
        const Clock::time_point now = first + kTick * int(tick + 1);
        std::this_thread::sleep_until(now);
        if (!camera && now >= m_measuredFrom) {
            camera = cameraStart();
            if (camera) {
                const auto due = (m_measuredFrom - *camera) / kFrameInterval + 1;
                nextMark = std::uint32_t((due + markEvery - 1) / markEvery * markEvery);
            }
        }
        // The marks that start before this tick's block ends, their bursts whole before the end.
        const std::size_t blockStart = tick * kFrame;
        while (camera) {
            const Clock::time_point due = *camera + nextMark * kFrameInterval;
            const std::size_t at = samplesIn(due - first);
            if (at >= blockStart + kFrame || due + kBurstWindowTime > m_measuredUntil)
                break;
            m_said.emplace_back(nextMark, at);
            nextMark += std::uint32_t(markEvery);
        }
        std::fill(said.begin(), said.end(), 0);
        // Only the latest marks can reach into this block: looking through all of them would
        // make this thread's time, counted as the call's, grow over the minute.
        for (auto mark = m_said.rbegin(); mark != m_said.rend() && mark->second + burst.size() > blockStart; ++mark) {
            const std::size_t at = mark->second;
            for (std::size_t i = 0; i < kFrame; ++i) {
                const std::size_t sample = blockStart + i;
                if (sample >= at && sample < at + burst.size())
                    said[i] = burst[sample - at];
            }
        }
        int length = 0;
        tlv_external_recording_insert_data(m_speaker, said.data(), int(kFrame), kRate, 0);
        tlv_external_recording_insert_data(m_listener, silence.data(), int(kFrame), kRate, 0);
        std::this_thread::sleep_until(now + kPullAfterInsert);
        tlv_external_playout_get_data(m_speaker, played.data(), kRate, 0, &length);
        length = 0;
        tlv_external_playout_get_data(m_listener, played.data(), kRate, 0, &length);
        m_played.insert(m_played.end(), played.begin(), played.begin() + std::clamp(length, 0, int(kFrame)));
        // A short answer keeps the positions on the clock.
        m_played.resize(blockStart + kFrame, 0);
    }
    m_finished = true;
}

std::vector<MarkedSpeech::Burst> MarkedSpeech::bursts() const
{
    std::vector<Burst> bursts;
    for (const auto &[picture, at] : m_said) {
        const auto from = m_played.begin() + std::ptrdiff_t(std::min(at, m_played.size()));
        const auto to = m_played.begin() + std::ptrdiff_t(std::min(at + kBurstWindow, m_played.size()));
        const auto heard = std::find_if(from, to, [](std::int16_t sample) { return std::abs(sample) > kHeardLevel; });
        bursts.push_back({picture, heard == to ? -1.0 : double(heard - from) * 1000.0 / kRate + kPlayedLagMs});
    }
    return bursts;
}

} // namespace call_bench
