// A call's playout through the voice engine on a PulseAudio daemon of the test's own whose
// process stands still (SIGSTOP) for a second mid-call. On its way back the daemon reads the
// second it missed at once, past all the playout had written, and asks for it: those frames are
// written into places it already played as silence. What the engine had waiting must not go into
// them: every word said from the stall on comes out of the speaker (its monitor, recorded),
// caught up by playing faster rather than lost.
#include "tlv_sdk/voice/devices/PulseAudioBackend.h"

#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/support/SoundServerStall.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace tlv::voice::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPacket = 20ms;
constexpr std::size_t kBursts = 15;
constexpr double kBurstSeconds = 0.05;
constexpr std::size_t kBurstsFromPacket = 25;      // 500 ms
constexpr std::size_t kPacketsBetweenBursts = 20;  // 400 ms
constexpr std::size_t kStallAtPacket = 100;        // 2 s into the call
constexpr std::size_t kStallPackets = 50;          // 1 s
// How much louder than any other burst's tone a burst's own must be to be taken for heard.
constexpr double kClearToneDb = 6;
constexpr std::int16_t kLoud = 2000;

// Each burst a tone of its own, two bins of a 10 ms window apart from the next.
double toneOf(std::size_t burst) {
    return 500 + 200 * static_cast<double>(burst);
}

// A burst every 400 ms and silence between, then a second of silence for the last to play out.
Samples call() {
    Samples signal(kBurstsFromPacket * 2 * kFrame, 0);
    for (std::size_t burst = 0; burst < kBursts; ++burst) {
        const Samples tone = sweep(kBurstSeconds, toneOf(burst), toneOf(burst));
        signal.insert(signal.end(), tone.begin(), tone.end());
        signal.resize(signal.size() + kPacketsBetweenBursts * 2 * kFrame - tone.size(), 0);
    }
    signal.resize(signal.size() + kRate, 0);
    return signal;
}

// The bursts whose tone stands clear of every other's in at least two loud 10 ms windows of the
// recording (5 ms apart: a burst played 1.5 times as fast still fills five).
std::set<std::size_t> heardBursts(const Samples& recording) {
    std::vector<int> clearWindows(kBursts, 0);
    for (std::size_t start = 0; start + kFrame <= recording.size(); start += kFrame / 2) {
        const Samples window(recording.begin() + static_cast<std::ptrdiff_t>(start),
                             recording.begin() + static_cast<std::ptrdiff_t>(start + kFrame));
        if (std::none_of(window.begin(), window.end(), [](std::int16_t sample) { return std::abs(sample) > kLoud; })) {
            continue;
        }
        std::vector<double> levels;
        for (std::size_t burst = 0; burst < kBursts; ++burst) {
            levels.push_back(toneLevelDb(window, kRate, toneOf(burst), kFrame));
        }
        const auto loudest = std::max_element(levels.begin(), levels.end());
        const double level = *loudest;
        *loudest = -1e9;
        if (level - *std::max_element(levels.begin(), levels.end()) >= kClearToneDb) {
            ++clearWindows[static_cast<std::size_t>(loudest - levels.begin())];
        }
    }
    std::set<std::size_t> heard;
    for (std::size_t burst = 0; burst < kBursts; ++burst) {
        if (clearWindows[burst] >= 2) {
            heard.insert(burst);
        }
    }
    return heard;
}

TEST(DeviceStallPlayout, EveryBurstSaidFromAStallOnIsHeard) {
    tlv::test::PulseAudioDaemon daemon({"module-null-sink sink_name=speaker rate=48000 channels=1 format=s16le"});
    ASSERT_TRUE(daemon.waitUntilListening()) << daemon.exitReport();
    std::vector<Packet> packets;
    {
        RecordingTransport transport;
        VoiceEngineFixture alice;
        alice.createSender(transport, 0xA11CE);
        packets = alice.sendAndCollect(transport, call());
    }
    ASSERT_GE(packets.size(), kStallAtPacket + kStallPackets + kBursts);
    tlv::test::ChildProcess monitor({"pacat", "--record", "--raw", "--device=speaker.monitor", "--format=s16le",
                                     "--rate=48000", "--channels=1", "--latency-msec=20"},
                                    daemon.path("speaker.raw"));
    ASSERT_TRUE(tlv::test::waitUntilRecording(daemon.path("speaker.raw"))) << "the speaker's monitor is not recorded";
    {
        const std::unique_ptr<PulseAudioBackend> device = PulseAudioBackend::connect();
        ASSERT_TRUE(device);
        VoiceEngineFixture bob(device.get());
        const int channel = bob.createReceiver();
        std::optional<tlv::test::SoundServerStall> stall;
        // Each packet when it would come from a sender speaking in real time.
        const Clock::time_point start = Clock::now();
        for (std::size_t i = 0; i < packets.size(); ++i) {
            if (i == kStallAtPacket) {
                stall.emplace(daemon.pid());
                ASSERT_TRUE(stall->stopped());
            }
            if (i == kStallAtPacket + kStallPackets) {
                stall.reset();
            }
            std::this_thread::sleep_until(start + kPacket * i);
            ASSERT_EQ(bob.network->ReceivedRTPPacket(channel, packets[i].data(), packets[i].size()), 0);
        }
    }
    monitor.stop();
    const std::set<std::size_t> heard = heardBursts(tlv::test::readSamples(daemon.path("speaker.raw")));

    // Those before the stall too: they show that the recording hears what plays.
    for (std::size_t burst = 0; burst < kBursts; ++burst) {
        EXPECT_EQ(heard.count(burst), 1U) << "burst " << burst << " said at "
                                          << (kBurstsFromPacket + burst * kPacketsBetweenBursts) * 20
                                          << " ms, the device standing still from " << kStallAtPacket * 20
                                          << " ms for " << kStallPackets * 20 << " ms";
    }
}

}  // namespace
}  // namespace tlv::voice::test
