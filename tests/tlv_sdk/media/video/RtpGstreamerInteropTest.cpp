// Our RTP and RTCP bytes read by GStreamer's rtp library, and its receiver reports read by us.
#include "tlv_sdk/src/client/core/media/video/RtpPacketizer.h"

#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/mediapath/rtp/NtpTime.h"

#include "tests/support/TestPaths.h"
#include "tests/tlv_sdk/media/video/ReferenceScript.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tlv::media::video {
namespace {

constexpr std::uint32_t kSsrc = 0x11223344;
// Microseconds. The first test uses it as capture time, the second as the arrival time of the
// receiver report.
constexpr std::uint64_t kCaptureTime = 1765584000250000;

std::vector<std::string> runReference(const std::string& arguments) {
    return test::runReferenceScript(test_paths::source("tests/tlv_sdk/media/video/rtp_reference.py"), arguments);
}

std::string hex(const std::uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// Reads two digits at a time; a single digit left at the end is ignored, and std::stoi throws if a
// pair does not start with a hex digit.
std::vector<std::uint8_t> unhex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::shared_ptr<Packet> outgoing(std::uint64_t pts, bool last) {
    auto packet = std::make_shared<Packet>();
    packet->reserve(Packet::kOutgoingSize);
    // Room for the 12-byte RTP header and 18 bytes after it. On the extended path 8 of those go to
    // the extension block, which is why the reference reports a payload of 10 there and 18 on the
    // plain path.
    packet->size = 30;
    packet->pts = pts;
    packet->isLastFragment = last ? 1 : 0;
    std::fill(packet->data, packet->data + packet->size, 0);
    return packet;
}

TEST(RtpGstreamerInterop, GstreamerReadsOurPacketsAndSenderReports) {
    RtpPacketizer packetizer(kSsrc, 100);
    std::vector<std::string> sent;
    std::vector<std::shared_ptr<Packet>> packets;
    const auto keep = [&](const std::shared_ptr<Packet>& packet) {
        sent.push_back(hex(packet->data, packet->size));
        packets.push_back(packet);
    };
    // Both paths and the RTCP handler append to the same list, so `sent` keeps the order of
    // sending. The packets are kept too, because the packetizer picks the sequence numbers and
    // timestamps the expected text needs.
    packetizer.extendedPacketHandler = keep;
    packetizer.plainPacketHandler = keep;
    packetizer.rtcpHandler = [&](Packet& packet) { sent.push_back(hex(packet.data, packet.size)); };

    packetizer.onPacketSent(outgoing(kCaptureTime, false));
    packetizer.onPlainPacketSent(outgoing(kCaptureTime + 33333, true));

    std::string arguments = "decode";
    for (const std::string& packet : sent) {
        arguments += " " + packet;
    }
    const std::vector<std::string> decoded = runReference(arguments);
    ASSERT_EQ(decoded.size(), 3u) << arguments;

    // The first packet is preceded by the session's sender report: send time in NTP form,
    // the packet's RTP timestamp, nothing counted yet.
    std::ostringstream report;
    report << "SR ssrc=" << kSsrc << " ntp=";
    const std::string senderReport = decoded[0];
    ASSERT_EQ(senderReport.rfind(report.str(), 0), 0u) << senderReport;
    // std::stoull stops at the space after the number, so the rest of the line needs no cutting.
    const std::uint64_t ntp = std::stoull(senderReport.substr(report.str().size()));
    // The report carries the time of sending, not the capture time, so it is compared with the
    // system clock and given a minute of leeway.
    EXPECT_NEAR(static_cast<double>(rtcp::ntpToMicroseconds(ntp)), static_cast<double>(utils::getTimeMicros()), 60e6);
    EXPECT_NE(senderReport.find("packets=0 octets=0 blocks=0"), std::string::npos) << senderReport;

    std::ostringstream first;
    first << "RTP version=2 pt=100 marker=0 seq=" << packets[0]->sequenceNumber << " ts=" << packets[0]->rtpTimestamp
          << " ssrc=" << kSsrc << " payload=10 ext2=000000";
    EXPECT_EQ(decoded[1], first.str());
    std::ostringstream second;
    // 33333 µs at 90 ticks per millisecond are 2999.97 ticks, cut down to 2999.
    second << "RTP version=2 pt=100 marker=1 seq=" << packets[1]->sequenceNumber << " ts="
           << packets[0]->rtpTimestamp + 2999 << " ssrc=" << kSsrc << " payload=18";
    EXPECT_EQ(decoded[2], second.str());
}

TEST(RtpGstreamerInterop, WeReadGstreamersReceiverReport) {
    // The middle 32 bits of NTP time count in units of 1/65536 s, so 32768 is half a second and
    // 16384 a quarter.
    const std::uint32_t now = rtcp::middleBits(rtcp::toNtpTime(static_cast<std::int64_t>(kCaptureTime)));
    // LSR 0.5 s before arrival, DLSR 0.25 s: 250 ms.
    std::ostringstream arguments;
    // A loss of 66051 is 0x010203, so each of the field's three bytes differs and a swapped or
    // dropped one would show.
    arguments << "rr 51966 " << kSsrc << " 64 66051 1000 1234 " << (now - 32768) << " 16384";
    const std::vector<std::string> output = runReference(arguments.str());
    ASSERT_EQ(output.size(), 1u);
    std::vector<std::uint8_t> bytes = unhex(output[0]);
    // 8 bytes of header and reporter SSRC, then one 24-byte block.
    ASSERT_EQ(bytes.size(), 32u) << output[0];

    RtpPacketizer packetizer(kSsrc, 100);
    std::vector<std::int32_t> values;
    packetizer.receiverReportHandler = [&](std::int32_t lost, std::int32_t fraction, std::int32_t jitter,
                                           std::int32_t rtt) { values = {lost, fraction, jitter, rtt}; };
    Packet packet(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The arrival time enters through pts. The round trip is arrival minus LSR minus DLSR: 0.5 s -
    // 0.25 s = 250 ms.
    packet.pts = kCaptureTime;
    packetizer.onReceiverReport(packet);
    // The handler receives the loss before the fraction, the reverse of their order in the
    // script's arguments.
    EXPECT_EQ(values, (std::vector<std::int32_t>{66051, 64, 1234, 250}));
}

}  // namespace
}  // namespace tlv::media::video
