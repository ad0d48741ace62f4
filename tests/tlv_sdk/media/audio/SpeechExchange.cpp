/*
 * Drives speech one way between two SpeechEnd objects in lock step: a packet is said, its arrival
 * awaited, and the same length played. talk is the loop under everything else; openPath repeats a
 * tone through it until the far end is audible, then flushes the tone with silence. expectHeard
 * opens the path first, so link setup cannot cost it any speech, and then compares what was played
 * with what was said.
 */
#include "tests/tlv_sdk/media/audio/SpeechExchange.h"

#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace tlv::test {
namespace {

using namespace std::chrono_literals;

// 20 ms at 48 kHz: 48000 * 0.02 = 960.
constexpr std::size_t kPacketSamples = 960;
constexpr std::size_t kRate = 48000;
constexpr std::size_t kSegmentSamples = kRate / 4;
// The longest lip-sync hold (150 ms) in packets of concealment.
constexpr int kWholeHoldPackets = 8;

}  // namespace

Samples talk(SpeechEnd& from, SpeechEnd& to, const Samples& input, std::chrono::milliseconds wait, int* missing) {
    Samples played;
    // Only whole packets are said; a remainder shorter than 960 samples is dropped. A 0.1 s tone
    // has 4800 samples and makes 5 packets.
    for (std::size_t start = 0; start + kPacketSamples <= input.size(); start += kPacketSamples) {
        // Read before speaking: the sending thread may be done before speak returns, and its
        // packet would then not count as new.
        const int sentBefore = from.audioTap()->newestSent().count;
        from.speak(Samples(input.begin() + static_cast<std::ptrdiff_t>(start),
                           input.begin() + static_cast<std::ptrdiff_t>(start + kPacketSamples)));
        // The engine sends the packet on a thread of its own.
        const auto arrived = [&] {
            const LossyTransport::SentPacket packet = from.audioTap()->newestSent();
            // A packet lost on purpose will never be received, so it ends the wait at once and is
            // not counted as missing.
            return packet.count > sentBefore && (packet.lost || to.audioTap()->receivedUpTo(packet.sequenceNumber));
        };
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!arrived() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        // Checked once more because the packet may have come between the last look in the loop and
        // the deadline.
        if (!arrived() && missing != nullptr) {
            ++*missing;
        }
        // Two 10 ms frames are played even when the packet is missing, so the output keeps pace
        // with the input and the gap shows up as a hole.
        const Samples heard = to.listen(2);
        played.insert(played.end(), heard.begin(), heard.end());
    }
    return played;
}

bool openPath(SpeechEnd& from, SpeechEnd& to) {
    const Samples tone = voice::test::sweep(0.1, 600, 600);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        const Samples heard = talk(from, to, tone, 100ms);
        if (voice::test::rms(heard, 0, heard.size()) > 300) {
            // The tone's tail plays out before anything else is said.
            talk(from, to, voice::test::silence(0.5));
            return true;
        }
    }
    return false;
}

void expectHeard(SpeechEnd& from, SpeechEnd& to, LipSync lipSync) {
    ASSERT_TRUE(openPath(from, to));
    const Samples speech = voice::test::speechLike(2.0);
    // The half second of silence keeps playout going after the last word, so speech delayed in the
    // buffers still lands in what was played.
    Samples said = speech;
    const Samples tail = voice::test::silence(0.5);
    said.insert(said.end(), tail.begin(), tail.end());
    int missing = 0;
    const Samples played = talk(from, to, said, 5s, &missing);
    EXPECT_EQ(missing, 0);
    if (lipSync == LipSync::Off) {
        // bestCorrelation fills in the lag that holesIn needs to line up the two signals, so the
        // order of these two checks matters.
        std::size_t lag = 0;
        EXPECT_GT(voice::test::bestCorrelation(speech, played, kRate / 2, &lag), 0.8);
        EXPECT_EQ(holesIn(speech, played, lag), 0);
        return;
    }
    // Speech said faster than life runs ahead of the pictures, so the hold grows while it plays.
    EXPECT_GT(voice::test::segmentedCorrelation(speech, played, kRate / 2, kSegmentSamples), 0.8);
    // A growing hold shifts later speech further back, so one lag cannot fit the whole recording.
    // Holes are counted per quarter second at that segment's own lag and summed.
    int holes = 0;
    for (const voice::test::SegmentMatch& segment :
         voice::test::matchSegments(speech, played, kRate / 2, kSegmentSamples)) {
        holes += holesIn(speech, played, segment.lag, segment.start, segment.start + kSegmentSamples);
    }
    // 150 ms of hold is 7.5 packets of 20 ms, rounded up to 8.
    EXPECT_LE(holes, kWholeHoldPackets);
}

}  // namespace tlv::test
