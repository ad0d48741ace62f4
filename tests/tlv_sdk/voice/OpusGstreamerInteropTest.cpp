// Our Opus RTP decoded by GStreamer's depayloader and decoder, and GStreamer's Opus RTP
// decoded by our receiving channel, judged by how closely the audio follows the input.
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tests/tlv_sdk/media/video/ReferenceScript.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tlv::voice::test {
namespace {

constexpr double kMinCorrelation = 0.9;

class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "opus-interop-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDirectory() { std::filesystem::remove_all(path_); }
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void writePackets(const std::string& path, const std::vector<Packet>& packets) {
    std::ofstream file(path, std::ios::binary);
    for (const Packet& packet : packets) {
        std::uint8_t length[2];
        utils::rtp::writeU16(length, static_cast<std::uint16_t>(packet.size()));
        file.write(reinterpret_cast<const char*>(length), 2);
        file.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    }
}

std::vector<Packet> readPackets(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<Packet> packets;
    std::uint8_t length[2];
    while (file.read(reinterpret_cast<char*>(length), 2)) {
        Packet packet(utils::rtp::readU16(length));
        file.read(reinterpret_cast<char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
        packets.push_back(packet);
    }
    return packets;
}

void writeSamples(const std::string& path, const Samples& samples) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

Samples readSamples(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    Samples samples(static_cast<std::size_t>(file.tellg()) / 2);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    return samples;
}

class OpusGstreamerInterop : public ::testing::Test {
protected:
    ScratchDirectory scratch;
    RecordingTransport transport;
    VoiceEngineFixture voice;
    const Samples input = speechLike(1.0);
};

TEST_F(OpusGstreamerInterop, GstreamerDecodesOurRtp) {
    voice.createSender(transport, 0xC0FFEE);
    const auto packets = voice.sendAndCollect(transport, input);
    writePackets(scratch.file("ours.rtp"), packets);
    const auto output = tlv::test::runReferenceScript(
        OPUS_REFERENCE_SCRIPT, "receive " + scratch.file("ours.rtp") + " " + scratch.file("decoded.raw"));
    ASSERT_EQ(output, std::vector<std::string>{std::to_string(packets.size() * 960)});
    EXPECT_GT(bestCorrelation(input, readSamples(scratch.file("decoded.raw")), kRate / 10), kMinCorrelation);
}

TEST_F(OpusGstreamerInterop, WeDecodeGstreamerRtp) {
    writeSamples(scratch.file("source.raw"), input);
    const auto output = tlv::test::runReferenceScript(
        OPUS_REFERENCE_SCRIPT, "send " + scratch.file("source.raw") + " " + scratch.file("theirs.rtp"));
    const auto packets = readPackets(scratch.file("theirs.rtp"));
    ASSERT_EQ(output, std::vector<std::string>{std::to_string(packets.size())});
    ASSERT_GE(packets.size(), 45U);
    const int receiver = voice.createReceiver();
    const Samples played = voice.receiveAndPlay(receiver, packets);
    EXPECT_GT(bestCorrelation(input, played, kRate / 5), kMinCorrelation);
}

}  // namespace
}  // namespace tlv::voice::test
