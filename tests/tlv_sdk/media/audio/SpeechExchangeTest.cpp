// The lock-step exchange the speech tests play through: each 20 ms is played only once its own
// packet came, also after one came too late.
#include "tests/tlv_sdk/media/audio/SpeechExchange.h"
#include "tests/tlv_sdk/support/LoopTransport.h"

#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>

namespace tlv::test {
namespace {

using namespace std::chrono_literals;

// Says one bare RTP packet per 20 ms through a tap on one end of a loop, each as late as the
// test asks; hears silence, noting at each listen how many packets its own tap had handed on.
class LoopEnd : public SpeechEnd {
public:
    explicit LoopEnd(std::shared_ptr<LoopTransport> loop)
        : loop_(std::move(loop)), tap_(std::make_shared<LossyTransport>(loop_, 0)) {
        tap_->setMediaPacketHandler([](const std::uint8_t*, int) {});
    }
    ~LoopEnd() override { loop_->stop(); }

    void speak(const Samples&) override {
        loop_->setDelay(delays.at(sequenceNumber_ - 1));
        std::array<std::uint8_t, utils::rtp::kRtpFixedHeaderSize> packet{0x80, 111};
        utils::rtp::writeU16(packet.data() + 2, sequenceNumber_++);
        tap_->sendPacket(packet.data(), static_cast<int>(packet.size()));
    }
    Samples listen(std::size_t frames) override {
        receivedAtListen.push_back(tap_->received());
        return Samples(frames * AudioChannelSide::kFrame, 0);
    }
    std::shared_ptr<const LossyTransport> audioTap() const override { return tap_; }

    std::vector<std::chrono::milliseconds> delays;  // of the packets said, in turn
    std::vector<int> receivedAtListen;

private:
    const std::shared_ptr<LoopTransport> loop_;
    const std::shared_ptr<LossyTransport> tap_;
    std::uint16_t sequenceNumber_ = 1;
};

// The first packet comes after its wait, during the second's, which comes later still: the
// second 20 ms are played once the second packet is there, not when the first turns up.
TEST(SpeechExchangeTest, APacketThatCameLateStandsInForNoLaterOne) {
    auto loop = LoopTransport::createPair();
    LoopEnd alice(loop.first);
    LoopEnd bob(loop.second);
    alice.delays = {1500ms, 750ms};
    int missing = 0;
    talk(alice, bob, voice::test::silence(0.04), 1s, &missing);
    EXPECT_GE(missing, 1) << "the first came after its wait";
    ASSERT_EQ(bob.receivedAtListen.size(), 2U);
    int playedWithoutTheirPacket = 0;
    for (std::size_t packet = 0; packet < bob.receivedAtListen.size(); ++packet) {
        playedWithoutTheirPacket += bob.receivedAtListen[packet] < static_cast<int>(packet) + 1 ? 1 : 0;
    }
    EXPECT_EQ(playedWithoutTheirPacket, missing);
}

}  // namespace
}  // namespace tlv::test
