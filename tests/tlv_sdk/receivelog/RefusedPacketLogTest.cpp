// A remote sender's refused packets, ten thousand of each kind, fed in where the network's
// bytes enter the engine's receive paths: the engine log grows by a few KB per kind, where a
// line for every packet would be a megabyte and more.
#include "tlv_sdk/src/client/core/comm/SrtpMediaPackets.h"
#include "tlv_sdk/src/client/core/comm/links/TurnLinkElement.h"
#include "tlv_sdk/src/client/core/media/audio/AudioCodec.h"
#include "tlv_sdk/src/client/core/media/audio/AudioDownlinkStream.h"
#include "tlv_sdk/src/client/core/media/audio/AudioNetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkProcessor.h"
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkStream.h"
#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpTransport.h"
#include "tlv_sdk/src/common/mediapath/ice/AsioLinkOwner.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include "tests/tlv_sdk/common/TestDataHome.h"
#include "tests/tlv_sdk/media/audio/ManualAudioClocks.h"
#include "tests/tlv_sdk/media/video/DownlinkPackets.h"
#include "tests/tlv_sdk/media/video/ManualClock.h"
#include "tests/tlv_sdk/support/LoopTransport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tlv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using utils::rtp::writeU16;
using utils::rtp::writeU32;

constexpr int kPackets = 10000;
constexpr std::uintmax_t kFewKilobytes = 8 * 1024;
constexpr std::uint32_t kRemoteSsrc = 0x5EED0001;
constexpr std::uint32_t kLocalSsrc = 0x10C41;

// Feeds packets 0 .. kPackets-1 and tells by how many bytes the engine log grew meanwhile.
std::uintmax_t logGrowthFeeding(const std::function<void(int)>& feedPacket) {
    logging::stratel_lg::get();  // the log file exists from here on
    const std::uintmax_t before = std::filesystem::file_size(logFilePath());
    for (int i = 0; i < kPackets; ++i) {
        feedPacket(i);
    }
    return std::filesystem::file_size(logFilePath()) - before;
}

Bytes rtpPacket(std::uint8_t payloadType, std::uint16_t sequence, std::uint32_t timestamp, std::uint32_t ssrc,
                std::size_t size) {
    Bytes bytes(size, 0x5A);
    bytes[0] = 0x80;
    bytes[1] = payloadType;
    writeU16(&bytes[2], sequence);
    writeU32(&bytes[4], timestamp);
    writeU32(&bytes[8], ssrc);
    return bytes;
}

// Takes frames and asks nothing: only what the packets do before decoding counts here.
class IdlePlayer : public media::video::VideoDownlinkProcessor {
public:
    void setKeyFrameRequestHandler(KeyFrameRequestHandler) override {}
    void setFrameSizeHandler(FrameSizeHandler) override {}
    void registerForSync(media::MediaSynchronizationCenter&, std::int64_t) override {}
    void setFrameRate(int) override {}
    std::int64_t getAvOffset() const override { return 0; }
    void reset() override {}
    bool decode(media::video::FrameWithPartitions&) override { return true; }
};

struct VideoFlood {
    const char* kind;
    std::function<Bytes(int)> packet;
};

TEST(RefusedPacketLog, VideoPacketsOfEveryRefusedKind) {
    using downlink::interFramePacket;
    const VideoFlood floods[] = {
        {"VP8 without picture id",
         [](int i) {
             Bytes bytes = interFramePacket(kRemoteSsrc, static_cast<std::uint16_t>(i), 90000 + 3000 * i);
             bytes[13] = 0;  // no I bit
             return bytes;
         }},
        {"sequence numbers far apart",
         [](int i) { return interFramePacket(kRemoteSsrc, static_cast<std::uint16_t>(20000 * i), 90000 + 3000 * i); }},
        {"another stream's SSRC",
         [](int i) { return interFramePacket(kRemoteSsrc + 1, static_cast<std::uint16_t>(i), 90000 + 3000 * i); }},
    };
    ManualClock clock;
    for (const VideoFlood& flood : floods) {
        const auto stream = media::video::VideoDownlinkStream::create(
            kRemoteSsrc, 9, media::video::VideoDownlinkStream::kScreen, kLocalSsrc, {116, downlink::kVp8, 117},
            media::video::VideoNetworkMonitor::create(), std::make_shared<media::video::RtpPayloadDeserializerVP8>(),
            std::make_shared<IdlePlayer>(), {clock.function(), clock.function()});
        stream->setRtcpSender([](const std::uint8_t*, std::size_t) {});
        stream->start(false);
        stream->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_RELAY);
        const std::uintmax_t growth = logGrowthFeeding(
            [&](int i) { downlink::deliver(*stream, flood.packet(i), static_cast<std::uint64_t>(clock.now())); });
        EXPECT_LE(growth, kFewKilobytes) << flood.kind;
    }
}

// The first look at every packet a media channel receives: whose is it?
TEST(RefusedPacketLog, PacketsWithoutAReadableSender) {
    const std::pair<const char*, Bytes> floods[] = {
        {"RTCP BYE", downlink::rtcpPacket(203, kRemoteSsrc, 1)},
        {"neither RTP nor RTCP", Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x05}},
    };
    for (const auto& [kind, packet] : floods) {
        std::uint32_t ssrc = 0;
        EXPECT_LE(logGrowthFeeding([&](int) { utils::rtp::getRtcpSsrc(packet.data(), packet.size(), ssrc); }),
                  kFewKilobytes)
            << kind;
    }
}

class AudioFlood : public ::testing::Test {
protected:
    AudioFlood() { stream->startReceive(); }
    ~AudioFlood() override {
        stream.reset();
        engine->releaseAll();
    }

    void feed(const Bytes& packet) { stream->onPacket(packet.data(), static_cast<std::uint32_t>(packet.size())); }

    ManualAudioClocks time;
    std::shared_ptr<media::WebRtc> engine = media::WebRtcFactory::create();
    std::unique_ptr<media::AudioDownlinkStream> stream = std::make_unique<media::AudioDownlinkStream>(
        kLocalSsrc, kRemoteSsrc, 9, engine, LoopTransport::createPair().first, media::AudioNetworkMonitor::create(),
        media::AudioCodec::kOpus, time.clocks());
};

TEST_F(AudioFlood, RtpOfAPayloadTypeNobodyOffered) {
    EXPECT_LE(logGrowthFeeding([&](int i) {
                  feed(rtpPacket(13, static_cast<std::uint16_t>(i), 960 * i, kRemoteSsrc, 60));
              }),
              kFewKilobytes);
}

TEST_F(AudioFlood, RtcpOtherThanSenderReports) {
    const Bytes report = downlink::receiverReport(kRemoteSsrc);
    EXPECT_LE(logGrowthFeeding([&](int) { feed(report); }), kFewKilobytes);
}

TEST(RefusedPacketLog, SrtpPacketsThatDoNotAuthenticate) {
    netio::SrtpSession inbound;
    netio::SrtpKeyMaterial key{};
    key.fill(0x42);
    inbound.init(netio::SrtpSession::kProfileAes128Sha1_80, key, false);
    EXPECT_LE(logGrowthFeeding([&](int i) {
                  Bytes packet = rtpPacket(100, static_cast<std::uint16_t>(i), 3000 * i, kRemoteSsrc, 120);
                  int length = static_cast<int>(packet.size());
                  comm::unprotectMediaPacket(inbound, packet.data(), length, "[relay:flood] ");
              }),
              kFewKilobytes);
}

// Before the channel is bound: bytes that are no STUN, and answers to nothing we asked.
TEST(RefusedPacketLog, TurnLinkPackets) {
    boost::asio::io_context io;
    netio::AsioLinkOwner owner(io);
    const auto pool = std::make_shared<netio::PacketPool>(1792);
    comm::TurnLinkElement turn(owner, pool);
    turn.configure({"user", "password"}, {boost::asio::ip::address_v4::loopback(), 9}, {300, 5, 10});
    const Bytes notStun(100, 0x80);
    EXPECT_LE(logGrowthFeeding([&](int) { turn.onSocketPacket(notStun.data(), notStun.size()); }), kFewKilobytes);

    Bytes unmatched(20, 0);
    writeU16(&unmatched[0], 0x0101);  // Binding success response
    writeU32(&unmatched[4], 0x2112A442);
    EXPECT_LE(logGrowthFeeding([&](int i) {
                  writeU32(&unmatched[8], static_cast<std::uint32_t>(i));
                  turn.onSocketPacket(unmatched.data(), unmatched.size());
              }),
              kFewKilobytes);
    turn.close();
}

TEST(RefusedPacketLog, DtlsRecordsThatAreNoHandshake) {
    boost::asio::io_context io;
    const netio::TlsIdentity identity;
    const auto dtls = netio::DtlsSrtpTransport::create(io, true);
    dtls->setIdentity(identity.certificate.get(), identity.key.get());
    dtls->setVerifyDigest("sha-256 " + std::string(95, '0'));
    dtls->send = [](const std::uint8_t*, std::size_t) {};
    dtls->start();
    EXPECT_LE(logGrowthFeeding([&](int i) {
                  Bytes record = {22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1, 0, 0, 4, 0, 0, 0, 0};
                  writeU16(&record[9], static_cast<std::uint16_t>(i));
                  dtls->handlePacket(record.data(), record.size());
                  io.poll();
              }),
              kFewKilobytes);
    dtls->close();
}

}  // namespace
}  // namespace tlv::test
