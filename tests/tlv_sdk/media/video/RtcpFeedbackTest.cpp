/*
 * Checks the reading and writing of RTCP feedback messages byte by byte. A table of packets is run
 * through the receiver, whose callbacks are turned into lines of text, and both the return value
 * and the calls are compared. The sender's output is compared with the expected bytes and then fed
 * to the receiver, which ties the two together.
 */
#include "tlv_sdk/src/client/core/media/video/RtcpFeedbackReceiver.h"
#include "tlv_sdk/src/client/core/media/video/RtcpFeedbackSender.h"

#include "tests/tlv_sdk/media/video/FeedbackPacket.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tlv::media::video {
namespace {

// The callbacks of a receiver, as text in call order.
class RecordingReceiver {
public:
    // The callbacks capture `this`, so an object must stay where it was built: those in a copy
    // would still write into the original's list.
    RecordingReceiver() {
        receiver.setNackCallback([this](std::uint16_t pid, std::uint16_t blp) {
            calls.push_back("nack " + std::to_string(pid) + " " + std::to_string(blp));
        });
        receiver.setFirCallback([this](std::uint8_t sequence) { calls.push_back("fir " + std::to_string(sequence)); });
        receiver.setPliCallback([this] { calls.push_back("pli"); });
        receiver.setSliCallback([this](std::uint16_t first, std::uint16_t number, std::uint8_t pictureId) {
            calls.push_back("sli " + std::to_string(first) + " " + std::to_string(number) + " " +
                            std::to_string(pictureId));
        });
    }
    RtcpFeedbackReceiver receiver;
    std::vector<std::string> calls;
};

std::vector<std::uint8_t> feedback(std::uint8_t format, std::uint8_t type, std::vector<std::uint8_t> fci) {
    return test::feedbackPacket(format, type, fci);
}

// `handled` and `calls` are separate on purpose: a message of a known format with too little
// content, such as a FIR without its sequence number, counts as handled but triggers no callback.
struct FeedbackCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool transportLayer;  // onRtpfb, else onPsfb
    bool handled;
    std::vector<std::string> calls;
    const char* warning;  // logged at level 2, or null
};

TEST(RtcpFeedbackReceiver, ReportsEachRecognisedMessage) {
    // The numbers are big-endian: 0x12 0x34 is packet 4660 and 0x80 0x00 the mask 32768. The SLI
    // word 0x00080045 splits into 13, 13 and 6 bits, giving 1, 1 and 5. In the FIR entry four
    // bytes of SSRC come before the sequence number 42. The too short packet has 11 bytes, one
    // less than the two SSRCs and the header need.
    const std::vector<FeedbackCase> cases = {
        {"three NACK entries in order", feedback(1, 205, {0x12, 0x34, 0x00, 0x05, 0xFF, 0xFF, 0x80, 0x00, 0, 1, 0, 0}),
         true, true, {"nack 4660 5", "nack 65535 32768", "nack 1 0"}, nullptr},
        {"partial NACK entry ignored", feedback(1, 205, {0, 7, 0, 1, 0xAA, 0xBB}), true, true, {"nack 7 1"}, nullptr},
        {"NACK without entries", feedback(1, 205, {}), true, true, {}, nullptr},
        {"RTPFB format 3", feedback(3, 205, {0, 0, 0, 0}), true, false, {}, "unsupported packet: RTCP RTPFB FMT = 3"},
        {"PLI", feedback(1, 206, {}), false, true, {"pli"}, nullptr},
        {"SLI", feedback(2, 206, {0x00, 0x08, 0x00, 0x45}), false, true, {"sli 1 1 5"}, nullptr},
        {"SLI without FCI", feedback(2, 206, {}), false, true, {}, nullptr},
        {"FIR", feedback(4, 206, {9, 9, 9, 9, 42, 0, 0, 0}), false, true, {"fir 42"}, nullptr},
        {"FIR without sequence number", feedback(4, 206, {9, 9, 9, 9}), false, true, {}, nullptr},
        {"application layer (REMB)", feedback(15, 206, {'R', 'E', 'M', 'B'}), false, true, {}, nullptr},
        {"PSFB format 3", feedback(3, 206, {}), false, false, {}, "unsupported packet: RTCP PSFB FMT = 3"},
        {"PSFB given to the RTPFB reader", feedback(1, 206, {}), true, false, {}, nullptr},
        {"RTPFB given to the PSFB reader", feedback(1, 205, {0, 1, 0, 0}), false, false, {}, nullptr},
        {"shorter than 12 bytes", {0x81, 206, 0, 2, 1, 2, 3, 4, 5, 6, 7}, false, false, {}, nullptr},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new log capture and receiver for each case keep warnings and calls of earlier cases
        // out of the comparison.
        test::LogCapture log;
        RecordingReceiver recording;
        std::vector<std::uint8_t> bytes = entry.bytes;
        const Packet packet(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        const bool handled =
            entry.transportLayer ? recording.receiver.onRtpfb(packet) : recording.receiver.onPsfb(packet);
        EXPECT_EQ(handled, entry.handled);
        EXPECT_EQ(recording.calls, entry.calls);
        if (entry.warning != nullptr) {
            EXPECT_TRUE(log.contains(logging::WARN, entry.warning)) << log.text();
        }
    }
}

TEST(RtcpFeedbackReceiver, EmptyCallbacksAreSkipped) {
    RtcpFeedbackReceiver receiver;
    // Eight bytes of content are enough for each of the three formats to reach its callback, so a
    // reader that did not check for an empty one would fail here.
    for (std::uint8_t format : {1, 2, 4}) {
        std::vector<std::uint8_t> bytes = feedback(format, 206, {0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_TRUE(receiver.onPsfb(Packet(bytes.data(), static_cast<std::uint32_t>(bytes.size()))));
    }
    std::vector<std::uint8_t> nack = feedback(1, 205, {0, 1, 0, 0});
    EXPECT_TRUE(receiver.onRtpfb(Packet(nack.data(), static_cast<std::uint32_t>(nack.size()))));
}

TEST(RtcpFeedbackSender, SendsTheTwelvePliBytes) {
    RtcpFeedbackSender sender(0x01020304, 0xA1B2C3D4);
    std::vector<std::vector<std::uint8_t>> sent;
    sender.setSendCallback(
        [&](const std::uint8_t* data, std::size_t length) { sent.emplace_back(data, data + length); });
    // Two calls must give two identical packets: a PLI carries no sequence number, unlike a FIR.
    sender.sendPli();
    sender.sendPli();
    // 0x81 is RTP version 2 with format 1, and 206 the payload-specific type. The length field
    // counts 32-bit words less one, so 12 bytes give 3 - 1 = 2. The sender's SSRC and then the
    // media SSRC follow, in the order of the constructor's arguments.
    const std::vector<std::uint8_t> pli = {0x81, 206, 0x00, 0x02, 0x01, 0x02, 0x03, 0x04, 0xA1, 0xB2, 0xC3, 0xD4};
    EXPECT_EQ(sent, (std::vector<std::vector<std::uint8_t>>{pli, pli}));

    // What we send, our own reader takes for a PLI.
    RecordingReceiver recording;
    EXPECT_TRUE(recording.receiver.onPsfb(Packet(sent[0].data(), 12)));
    EXPECT_EQ(recording.calls, std::vector<std::string>{"pli"});
}

}  // namespace
}  // namespace tlv::media::video
