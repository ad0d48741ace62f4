// Our VP8 RTP stream decoded by GStreamer's depayloader and decoder (plain, paced by our
// sender as RED with FEC and padding, and as a whole outgoing stream makes it from captured
// pictures), and GStreamer's VP8 RTP stream decoded by our deserializer and decoder (also
// through the whole downlink stream, with RTP header extensions of GStreamer's, and through a
// relay that pads, repeats and restarts its stream), judged by picture count and PSNR.
#include "tlv_sdk/src/client/core/media/video/RtpPacketizer.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadDeserializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/RtpPayloadSerializerVP8.h"
#include "tlv_sdk/src/client/core/media/video/RtpSender.h"
#include "tlv_sdk/src/client/core/media/video/VideoDecoderVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkStream.h"
#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/video/VideoEncoderVP8.h"
#include "tlv_sdk/src/client/core/media/video/VideoUplinkStream.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include "tests/support/TestPaths.h"
#include "tests/tlv_sdk/media/video/ManualClock.h"
#include "tests/tlv_sdk/media/video/ObservedEncoder.h"
#include "tests/tlv_sdk/media/video/ReferenceScript.h"
#include "tests/tlv_sdk/media/video/RtpRelay.h"
#include "tests/tlv_sdk/media/video/SyntheticVideo.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tlv::media::video {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kPictureCount = 30;
constexpr std::int64_t kFrameInterval = 33333;
constexpr std::int64_t kStart = 1765584000000000;
constexpr std::size_t kPictureSize = kWidth * kHeight * 3 / 2;
constexpr double kMinPsnr = 30;  // dB, every picture
const std::string kReferenceScript = test_paths::source("tests/tlv_sdk/media/video/vp8_reference.py");

using Pictures = std::vector<std::unique_ptr<Frame>>;

// A scratch directory removed with the fixture.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vp8-interop-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDirectory() { std::filesystem::remove_all(path_); }
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

Pictures makeSource(int count = kPictureCount) {
    Pictures pictures;
    for (int i = 0; i < count; ++i) {
        auto picture = std::make_unique<Frame>();
        picture->reset(Frame::I420, kWidth, kHeight);
        test::paintMovingPicture(*picture, i);
        picture->timestamp = kStart + i * kFrameInterval;
        picture->duration = kFrameInterval;
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// At this width every plane's stride equals its width: the planes are tightly packed.
void writeRaw(const Pictures& pictures, const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    for (const auto& picture : pictures) {
        file.write(reinterpret_cast<const char*>(picture->planes[0]), kPictureSize);
    }
}

Pictures readRaw(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Pictures pictures;
    for (;;) {
        auto picture = std::make_unique<Frame>();
        picture->reset(Frame::I420, kWidth, kHeight);
        if (!file.read(reinterpret_cast<char*>(picture->planes[0]), kPictureSize)) {
            return pictures;
        }
        pictures.push_back(std::move(picture));
    }
}

void writePacket(std::ofstream& file, const Packet& packet) {
    std::uint8_t length[2];
    utils::rtp::writeU16(length, static_cast<std::uint16_t>(packet.size));
    file.write(reinterpret_cast<const char*>(length), 2);
    file.write(reinterpret_cast<const char*>(packet.data), packet.size);
}

std::vector<std::shared_ptr<Packet>> readPackets(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::shared_ptr<Packet>> packets;
    std::uint8_t length[2];
    while (file.read(reinterpret_cast<char*>(length), 2)) {
        auto packet = std::make_shared<Packet>();
        packet->reserve(Packet::kOutgoingSize);
        packet->size = utils::rtp::readU16(length);
        file.read(reinterpret_cast<char*>(packet->data), packet->size);
        // The receive path's RTP reading: the fields the deserializer works from.
        packet->isLastFragment = (packet->data[1] & 0x80) ? 1 : 0;
        packet->sequenceNumber = utils::rtp::readU16(packet->data + 2);
        packet->rtpTimestamp = utils::rtp::readU32(packet->data + 4);
        packet->type = packet->data[1] & 0x7F;
        packets.push_back(packet);
    }
    return packets;
}

void expectSamePictures(const Pictures& source, const Pictures& decoded) {
    ASSERT_EQ(decoded.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        EXPECT_GT(test::psnr(*source[i], *decoded[i]), kMinPsnr) << "picture " << i;
    }
}

TEST(Vp8GstreamerInterop, GstreamerDecodesOurRtp) {
    ScratchDirectory scratch;
    const Pictures source = makeSource();

    std::ofstream packetFile(scratch.file("ours.rtp"), std::ios::binary);
    RtpPacketizer packetizer(0x5EED, 100);
    packetizer.plainPacketHandler = [&](const std::shared_ptr<Packet>& packet) { writePacket(packetFile, *packet); };
    packetizer.rtcpHandler = [](Packet&) {};
    auto pool = std::make_shared<ObjectPool<Packet>>();
    RtpPayloadSerializerVP8 serializer;
    serializer.setPayloadTypes(100, 101);
    serializer.setPacketPool(pool);
    serializer.configure(1200, 12, false);
    serializer.setPacketCallback([&](const std::shared_ptr<Packet>& packet) {
        packetizer.onPlainPacketSent(packet);
        pool->release(packet);
    });
    VideoEncoderVP8 encoder;
    encoder.configure(VideoEncoderSettings{1, 1500, 8, true, 0, 0, 2, 56});
    encoder.setFrameCallback([&](FrameWithPartitions& frame) { serializer.serialize(frame); });
    for (const auto& picture : source) {
        ASSERT_TRUE(encoder.encode(*picture));
    }
    packetFile.close();

    const auto output = test::runReferenceScript(
        kReferenceScript, "receive 320 240 " + scratch.file("ours.rtp") + " " + scratch.file("decoded.yuv"));
    ASSERT_EQ(output, std::vector<std::string>{std::to_string(kPictureCount)});
    expectSamePictures(source, readRaw(scratch.file("decoded.yuv")));
}

TEST(Vp8GstreamerInterop, GstreamerDecodesOurRedStreamWithFecAndPadding) {
    constexpr std::uint8_t kRed = 116;
    ScratchDirectory scratch;
    const Pictures source = makeSource();

    std::ofstream packetFile(scratch.file("ours.rtp"), std::ios::binary);
    test::ManualClock clock(kStart);
    auto worker = TaskWorker::create("test worker", clock.function());
    auto pool = std::make_shared<ObjectPool<Packet>>();
    auto sender = RtpSender::create(0x5EED, kRed, 100, 117, pool, nullptr, worker);
    int repairPackets = 0;
    int paddingPackets = 0;
    sender->setSendCallback([&](const Packet& packet) {
        if (packet.isRtcp()) {
            return;
        }
        repairPackets += (packet.data[0] & 0x10) == 0 ? 1 : 0;
        paddingPackets += packet.size > 23 && packet.data[21] == 0xA0 && packet.data[23] == 0 ? 1 : 0;
        writePacket(packetFile, packet);
    });
    sender->setPaddingAllowed(true);
    sender->setRates(3000, 400);
    sender->setFecEnabled(true);

    RtpPayloadSerializerVP8 serializer;
    serializer.setPayloadTypes(kRed, kRed);
    serializer.setPacketPool(pool);
    serializer.configure(1200, 21, false);  // RTP header, send-time extension, RED byte
    serializer.setPacketCallback([&](const std::shared_ptr<Packet>& packet) { sender->enqueue(packet); });
    VideoEncoderVP8 encoder;
    encoder.configure(VideoEncoderSettings{1, 1500, 8, true, 0, 0, 2, 56});
    encoder.setFrameCallback([&](FrameWithPartitions& frame) { serializer.serialize(frame); });
    for (const auto& picture : source) {
        ASSERT_TRUE(encoder.encode(*picture));
        test::runFor(clock, *worker, kFrameInterval, RtpSender::kTickMicros);
    }
    test::runFor(clock, *worker, 500000, RtpSender::kTickMicros);
    sender.reset();
    packetFile.close();
    EXPECT_GT(repairPackets, 0);
    EXPECT_GT(paddingPackets, 0);

    const auto output = test::runReferenceScript(
        kReferenceScript, "receive-red 320 240 " + scratch.file("ours.rtp") + " " + scratch.file("decoded.yuv"));
    ASSERT_EQ(output, std::vector<std::string>{std::to_string(kPictureCount)});
    expectSamePictures(source, readRaw(scratch.file("decoded.yuv")));
}

// Captured pictures through the whole outgoing stream (frame-rate filter, pre-processor,
// encoder on its worker, serializer, paced sender with RED and padding) onto the wire.
TEST(Vp8GstreamerInterop, GstreamerDecodesOurUplinkStream) {
    ScratchDirectory scratch;
    const Pictures source = makeSource();
    auto encoder = std::make_shared<test::ObservedEncoder>();
    VideoUplinkProcessor::Settings settings;
    settings.targetBitrate = 1500;
    settings.complexity = 8;
    auto stream = VideoUplinkStream::create(0, 0x5EED, nullptr, nullptr, std::make_shared<ObjectPool<Frame>>(), encoder,
                                            std::make_shared<RtpPayloadSerializerVP8>(),
                                            std::make_shared<ObjectPool<Packet>>(), settings, {kWidth, kHeight, 30, true});
    std::mutex mutex;
    std::condition_variable arrived;
    std::ofstream packetFile(scratch.file("ours.rtp"), std::ios::binary);
    int framesSent = 0;
    stream->setPacketCallback([&](const Packet& packet) {
        if (packet.isRtcp()) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        writePacket(packetFile, packet);
        const bool media = (packet.data[0] & 0x10) != 0;
        const bool padding = packet.size > 23 && packet.data[21] == 0xA0 && packet.data[23] == 0;
        if (media && !padding && (packet.data[1] & 0x80) != 0) {
            ++framesSent;
            arrived.notify_all();
        }
    });
    stream->start();
    for (int i = 0; i < kPictureCount; ++i) {
        stream->onFrame(*source[i]);
        encoder->waitForEncodeCalls(i + 1);  // never more than two waiting
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return framesSent == kPictureCount; }));
    }
    stream->stop();
    stream.reset();
    packetFile.close();

    const auto output = test::runReferenceScript(
        kReferenceScript, "receive-red 320 240 " + scratch.file("ours.rtp") + " " + scratch.file("decoded.yuv"));
    ASSERT_EQ(output, std::vector<std::string>{std::to_string(kPictureCount)});
    expectSamePictures(source, readRaw(scratch.file("decoded.yuv")));
}

// GStreamer's sender with 7-bit and with 15-bit picture ids, each wrapping during the run.
class Vp8GstreamerSenders : public ::testing::TestWithParam<const char*> {};

TEST_P(Vp8GstreamerSenders, WeDecodeGstreamerRtp) {
    ScratchDirectory scratch;
    const Pictures source = makeSource();
    writeRaw(source, scratch.file("source.yuv"));
    const auto output = test::runReferenceScript(kReferenceScript, "send 320 240 " + scratch.file("source.yuv") +
                                                                           " " + scratch.file("theirs.rtp") + " " +
                                                                           GetParam());
    ASSERT_EQ(output.size(), 1U);

    Pictures decoded;
    VideoDecoderVP8 decoder;
    decoder.init(true, false);
    decoder.setFrameCallback([&](Frame& picture) {
        auto copy = std::make_unique<Frame>();
        copy->reset(Frame::I420, picture.width, picture.height);
        copy->copyFrom(picture);
        decoded.push_back(std::move(copy));
    });
    std::vector<DecodeStatus> statuses;
    RtpPayloadDeserializerVP8 deserializer;
    deserializer.setMaxPartitionSize(kWidth * kHeight * 3);
    std::vector<std::int32_t> pictureIds;
    deserializer.setFrameCallback([&](FrameWithPartitions& frame) {
        EXPECT_EQ(frame.partial, 0);
        pictureIds.push_back(frame.pictureId);
        statuses.push_back(decoder.decode(frame));
    });
    const auto packets = readPackets(scratch.file("theirs.rtp"));
    ASSERT_EQ(output.front(), std::to_string(packets.size()));
    for (const auto& packet : packets) {
        deserializer.onPacket(packet);
    }
    EXPECT_EQ(statuses, std::vector<DecodeStatus>(kPictureCount, DecodeStatus::Delivered));
    expectSamePictures(source, decoded);
    EXPECT_NE(std::find(pictureIds.begin(), pictureIds.end(), 0), pictureIds.end()) << "the picture id wrapped";
}

INSTANTIATE_TEST_SUITE_P(PictureIdBits, Vp8GstreamerSenders, ::testing::Values("7", "15"));

// The player's decoding end: every frame the downlink stream hands over is decoded and kept,
// and a key frame is asked for as the player does when a frame cannot be decoded whole.
class DecodingPlayer : public VideoDownlinkProcessor {
public:
    DecodingPlayer() {
        decoder_.init(true, false);
        decoder_.setFrameCallback([this](Frame& picture) {
            auto copy = std::make_unique<Frame>();
            copy->reset(Frame::I420, picture.width, picture.height);
            copy->copyFrom(picture);
            pictures.push_back(std::move(copy));
        });
    }
    void setKeyFrameRequestHandler(KeyFrameRequestHandler handler) override { keyFrameRequest_ = std::move(handler); }
    void setFrameSizeHandler(FrameSizeHandler) override {}
    void registerForSync(MediaSynchronizationCenter&, std::int64_t) override {}
    void setFrameRate(int) override {}
    std::int64_t getAvOffset() const override { return 0; }
    void reset() override {}
    bool decode(FrameWithPartitions& frame) override {
        captureTimes.push_back(frame.pts);
        statuses.push_back(decoder_.decode(frame));
        const bool damaged =
            statuses.back() == DecodeStatus::NotDecoded || statuses.back() == DecodeStatus::DeliveredCorrupted;
        if (damaged && keyFrameRequest_) {
            keyFrameRequest_();
        }
        return statuses.back() == DecodeStatus::Delivered;
    }

    Pictures pictures;
    std::vector<DecodeStatus> statuses;
    std::vector<std::int64_t> captureTimes;  // 0: untimed

private:
    VideoDecoderVP8 decoder_;
    KeyFrameRequestHandler keyFrameRequest_;
};

constexpr std::uint8_t kGstreamerPayloadType = 96;  // the payloader's default

// GStreamer's VP8 RTP packets of the pictures; `options` as the reference script's send takes them.
std::vector<std::shared_ptr<Packet>> sendThroughGstreamer(const ScratchDirectory& scratch, const Pictures& source,
                                                          const std::string& options) {
    writeRaw(source, scratch.file("source.yuv"));
    const auto output = test::runReferenceScript(
        kReferenceScript, "send 320 240 " + scratch.file("source.yuv") + " " + scratch.file("theirs.rtp") + " " + options);
    EXPECT_EQ(output.size(), 1U);
    auto packets = readPackets(scratch.file("theirs.rtp"));
    EXPECT_FALSE(packets.empty());
    return packets;
}

using Datagrams = std::vector<std::vector<std::uint8_t>>;

// The packets (RTP and RTCP) received as datagrams `spacing` µs apart (a millisecond unless
// told) by a downlink stream of the first packet's SSRC: depacketizer, jitter buffer,
// deserializer, decoder. What the stream sends back goes to `feedback` when given.
std::shared_ptr<DecodingPlayer> receiveByDownlink(const std::vector<std::shared_ptr<Packet>>& packets,
                                                  Datagrams* feedback = nullptr, std::int64_t spacing = 1000) {
    test::ManualClock clock(kStart);
    auto player = std::make_shared<DecodingPlayer>();
    const std::uint32_t ssrc = utils::rtp::readU32(packets.front()->data + 8);
    auto stream = VideoDownlinkStream::create(ssrc, 1, VideoDownlinkStream::kScreen, 0x2000,
                                              {116, kGstreamerPayloadType, 117}, VideoNetworkMonitor::create(),
                                              std::make_shared<RtpPayloadDeserializerVP8>(), player,
                                              {clock.function(), clock.function()});
    stream->setRtcpSender([feedback](const std::uint8_t* bytes, std::size_t length) {
        if (feedback != nullptr) {
            feedback->emplace_back(bytes, bytes + length);
        }
    });
    stream->start(false);
    stream->setMediaTransportType(MEDIA_TRANSPORT_TYPE_UDP_P2P);
    for (const auto& packet : packets) {
        clock.advance(spacing);
        packet->pts = static_cast<std::uint64_t>(clock.now());
        stream->onPacket(*packet);
    }
    return player;
}

// The cumulative loss of every receiver report among `feedback`.
std::vector<std::uint32_t> reportedLosses(const Datagrams& feedback) {
    std::vector<std::uint32_t> losses;
    for (const auto& datagram : feedback) {
        if (datagram.size() >= 32 && datagram[1] == 201 && datagram[3] == 7) {
            losses.push_back(utils::rtp::readU32(datagram.data() + 12) & 0xFFFFFF);
        }
    }
    return losses;
}

// How many picture loss indications are among `feedback`.
std::size_t pictureLossRequests(const Datagrams& feedback) {
    return static_cast<std::size_t>(std::count_if(feedback.begin(), feedback.end(), [](const auto& datagram) {
        return datagram.size() >= 12 && datagram[1] == 206 && (datagram[0] & 0x1F) == 1;
    }));
}

// GStreamer's sender with header extensions before the VP8 payload (padded one-byte form,
// two-byte form), received as datagrams by the downlink stream.
class Vp8GstreamerExtensions : public ::testing::TestWithParam<const char*> {};

TEST_P(Vp8GstreamerExtensions, DownlinkDecodesGstreamerRtpWithHeaderExtensions) {
    ScratchDirectory scratch;
    const Pictures source = makeSource();
    const auto packets = sendThroughGstreamer(scratch, source, std::string("15 ") + GetParam());
    ASSERT_FALSE(packets.empty());
    for (const auto& packet : packets) {
        ASSERT_NE(packet->data[0] & 0x10, 0) << "every packet carries the extension block";
    }
    const auto player = receiveByDownlink(packets);
    EXPECT_EQ(player->statuses, std::vector<DecodeStatus>(kPictureCount, DecodeStatus::Delivered));
    expectSamePictures(source, player->pictures);
}

INSTANTIATE_TEST_SUITE_P(HeaderExtensions, Vp8GstreamerExtensions,
                         ::testing::Values("twcc:1", "mid:3", "twcc:1,mid:3", "mid:15"));

// GStreamer's sender through a relay that pads its packets or sends packets of padding alone
// between frames: padding is no picture data.
TEST(Vp8GstreamerRelay, PaddingIsNotPictureData) {
    ScratchDirectory scratch;
    const Pictures source = makeSource();
    const auto packets = sendThroughGstreamer(scratch, source, "15");
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<Packet>> relayed;
    };
    const Case cases[] = {
        {"4 bytes of padding", test::relay::padded(packets, 4)},
        {"255 bytes of padding", test::relay::padded(packets, 255)},
        {"probes of padding alone", test::relay::withPaddingProbes(packets, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto player = receiveByDownlink(c.relayed);
        EXPECT_EQ(player->statuses, std::vector<DecodeStatus>(kPictureCount, DecodeStatus::Delivered));
        expectSamePictures(source, player->pictures);
    }
}

// GStreamer's sender through a relay that sends packets of padding alone inside every frame,
// between its first two packets (a sender probing the path mid-frame), also across the
// sequence wrap and with one of them overtaken by the frame's next packet: every picture is
// shown, no key frame is asked for, and the receiver reports count no loss.
struct ProbesInsideFramesCase {
    const char* name;
    std::size_t perFrame;
    const char* firstSequence;
    bool lastComesLate;
};

void PrintTo(const ProbesInsideFramesCase& probes, std::ostream* out) { *out << probes.name; }

class Vp8GstreamerProbesInsideFrames : public ::testing::TestWithParam<ProbesInsideFramesCase> {};

TEST_P(Vp8GstreamerProbesInsideFrames, EveryPictureIsShownWithoutAKeyFrameRequest) {
    constexpr int kPictures = 90;
    constexpr std::int64_t kSpacing = 5000;  // µs between datagrams: receiver reports fall due
    ScratchDirectory scratch;
    const Pictures source = makeSource(kPictures);
    const auto packets = sendThroughGstreamer(scratch, source, std::string("15 - ") + GetParam().firstSequence);
    test::relay::PaddingProbes probes;
    probes.place = test::relay::PaddingProbes::InsideEveryFrame;
    probes.perPlace = GetParam().perFrame;
    probes.lastComesLate = GetParam().lastComesLate;
    const auto relayed = test::relay::withPaddingProbes(packets, probes);
    ASSERT_GE(relayed.size(), packets.size() + kPictures * GetParam().perFrame / 2) << "probes inside most frames";

    Datagrams feedback;
    const auto player = receiveByDownlink(relayed, &feedback, kSpacing);
    EXPECT_EQ(player->statuses, std::vector<DecodeStatus>(kPictures, DecodeStatus::Delivered));
    expectSamePictures(source, player->pictures);
    EXPECT_EQ(pictureLossRequests(feedback), 0U);
    const std::vector<std::uint32_t> losses = reportedLosses(feedback);
    ASSERT_FALSE(losses.empty());
    // A report that falls between an overtaken probe and the probe counts it missing (RFC 3550
    // takes it back when it comes): only then may one count a loss, and never more than that one.
    // Where the reports fall among the packets follows how many packets the encoder made of each
    // picture, which is not fixed from run to run: the last report too may fall there.
    const std::uint32_t mayCount = GetParam().lastComesLate ? 1 : 0;
    for (const std::uint32_t loss : losses) {
        EXPECT_LE(loss, mayCount);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Probes, Vp8GstreamerProbesInsideFrames,
    ::testing::Values(ProbesInsideFramesCase{"One", 1, "1000", false}, ProbesInsideFramesCase{"Five", 5, "1000", false},
                      ProbesInsideFramesCase{"Twenty", 20, "1000", false},
                      ProbesInsideFramesCase{"FiveAcrossTheWrap", 5, "65436", false},
                      ProbesInsideFramesCase{"FiveOneOvertaken", 5, "1000", true}),
    [](const ::testing::TestParamInfo<ProbesInsideFramesCase>& info) { return std::string(info.param.name); });

// Every packet comes again 300 packets late: each copy is far behind, and alone. Neither the
// pictures nor the receiver reports (which the sender's congestion control reads) suffer, also
// when the sequence numbers wrap while the copies come from before the wrap.
class Vp8GstreamerStaleCopies : public ::testing::TestWithParam<const char*> {};

TEST_P(Vp8GstreamerStaleCopies, DisturbNeitherPicturesNorReports) {
    constexpr std::size_t kLag = 300;
    constexpr int kPictures = 180;
    ScratchDirectory scratch;
    const Pictures source = makeSource(kPictures);
    const auto packets = sendThroughGstreamer(scratch, source, std::string("15 - ") + GetParam());
    ASSERT_GT(packets.size(), kLag + 250);
    tlv::test::LogCapture log;
    Datagrams feedback;
    const auto player = receiveByDownlink(test::relay::withStaleCopies(packets, kLag), &feedback, 10000);
    EXPECT_EQ(player->statuses, std::vector<DecodeStatus>(kPictures, DecodeStatus::Delivered));
    expectSamePictures(source, player->pictures);
    EXPECT_FALSE(log.contains(logging::WARN, "resetting jitter buffer"));
    const std::vector<std::uint32_t> losses = reportedLosses(feedback);
    EXPECT_GT(losses.size(), 3U);
    EXPECT_EQ(losses, std::vector<std::uint32_t>(losses.size(), 0));
}

// The first sequence number: far from the wrap, or 200 packets before it.
INSTANTIATE_TEST_SUITE_P(FirstSequenceNumber, Vp8GstreamerStaleCopies, ::testing::Values("1000", "65336"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "1000" ? std::string("NoWrap")
                                                                      : std::string("Wrapping");
                         });

// The sender restarts on the same SSRC with new sequence numbers behind or ahead of the old
// ones, close to them or far, and its timeline going on or a new one, of which it sends a
// sender report a little later. Every picture of both runs is shown, and their capture times
// never step back or far ahead, as the lip sync would drop such frames or hold a frame until
// its queue overflows.
struct RestartCase {
    const char* name;
    int sequenceStep;             // from the first run's last number to the second's first
    std::uint32_t timestampStep;  // likewise for the RTP time
};

void PrintTo(const RestartCase& restart, std::ostream* out) { *out << restart.name; }

class Vp8GstreamerRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Vp8GstreamerRestart, EveryPictureFromTheRestartOnIsShownInTime) {
    constexpr std::size_t kReportDelay = 10;    // packets after the restart
    constexpr std::int64_t kMaxStep = 1000000;  // the lip sync queues 1.7 s at 30 fps
    ScratchDirectory scratch;
    const Pictures source = makeSource();
    const auto first = sendThroughGstreamer(scratch, source, "15");
    const auto second = sendThroughGstreamer(scratch, source, "15");
    const auto restartAt = static_cast<std::uint16_t>(first.back()->sequenceNumber + GetParam().sequenceStep);
    auto relayed = test::relay::restarted(first, second, restartAt, GetParam().timestampStep);
    const std::uint32_t ssrc = utils::rtp::readU32(first.front()->data + 8);
    relayed.insert(relayed.begin() + 1, test::relay::senderReport(ssrc, kStart, first.front()->rtpTimestamp));
    const std::shared_ptr<Packet>& restartFirst = relayed[first.size() + 1];
    relayed.insert(relayed.begin() + static_cast<std::ptrdiff_t>(first.size() + 1 + kReportDelay),
                   test::relay::senderReport(ssrc, kStart + kPictureCount * kFrameInterval, restartFirst->rtpTimestamp));

    const auto player = receiveByDownlink(relayed);
    EXPECT_EQ(player->statuses, std::vector<DecodeStatus>(2 * kPictureCount, DecodeStatus::Delivered));
    Pictures twice = makeSource();
    for (auto& picture : makeSource()) {
        twice.push_back(std::move(picture));
    }
    expectSamePictures(twice, player->pictures);
    std::int64_t last = 0;
    for (std::size_t i = 0; i < player->captureTimes.size(); ++i) {
        const std::int64_t captureTime = player->captureTimes[i];
        if (captureTime == 0) {
            continue;
        }
        if (last != 0) {
            EXPECT_GE(captureTime, last) << "picture " << i;
            EXPECT_LE(captureTime - last, kMaxStep) << "picture " << i;
        }
        last = captureTime;
    }
    EXPECT_GE(last, kStart + (2 * kPictureCount - 1) * kFrameInterval - 1) << "the new timeline is placed";
}

constexpr std::uint32_t kNextFrame = 3000;   // the timeline going on
constexpr std::uint32_t kNewTimeline = 270000;  // 3 s on

INSTANTIATE_TEST_SUITE_P(SequenceStart, Vp8GstreamerRestart,
                         ::testing::Values(RestartCase{"Behind", -20000, kNewTimeline},
                                           RestartCase{"Ahead", 20000, kNewTimeline},
                                           RestartCase{"JustBehind", -50, kNextFrame},
                                           RestartCase{"JustBehindNewTimeline", -50, kNewTimeline},
                                           RestartCase{"LateWindowBehind", -200, kNextFrame},
                                           RestartCase{"LateWindowBehindNewTimeline", -200, kNewTimeline},
                                           RestartCase{"NearAhead", 1500, kNextFrame},
                                           RestartCase{"NearAheadNewTimeline", 1500, kNewTimeline},
                                           RestartCase{"TimelineJumpOnly", 1, 0x80000000}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tlv::media::video
