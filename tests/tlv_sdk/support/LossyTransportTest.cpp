// The lossy tap the speech tests count arrivals with.
#include "tests/tlv_sdk/support/LossyTransport.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/support/PollUntil.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tlv::test {
namespace {

// A test that plays once the count grows must find the packet already with the channel.
TEST(LossyTransportTest, APacketCountsAsReceivedOnceItsHandlerHasIt) {
    auto ends = LoopTransport::createPair();
    auto tap = std::make_shared<LossyTransport>(ends.second, 0);
    std::atomic<int> countedWhileHandled{-1};
    tap->setMediaPacketHandler([&](const std::uint8_t*, int) { countedWhileHandled = tap->received(); });
    const std::uint8_t packet[12] = {0x80};
    ends.first->sendPacket(packet, sizeof packet);
    ASSERT_TRUE(pollUntil([&] { return tap->received() == 1; }));
    EXPECT_EQ(countedWhileHandled, 0);
    ends.second->stop();
}

// The newest packet sent and handed on is told by its number, across the wrap of the numbering;
// a packet lost on purpose is the newest sent all the same.
TEST(LossyTransportTest, TellsTheNewestPacketSentAndHandedOnAcrossTheWrap) {
    auto ends = LoopTransport::createPair();
    auto sender = std::make_shared<LossyTransport>(ends.first, 0);
    auto receiver = std::make_shared<LossyTransport>(ends.second, 0);
    receiver->setMediaPacketHandler([](const std::uint8_t*, int) {});
    EXPECT_FALSE(receiver->receivedUpTo(0)) << "nothing came yet";
    std::uint8_t packet[12] = {0x80};
    for (const std::uint16_t sequenceNumber : {65534, 65535, 0}) {
        utils::rtp::writeU16(packet + 2, sequenceNumber);
        sender->sendPacket(packet, sizeof packet);
    }
    ASSERT_TRUE(pollUntil([&] { return receiver->received() == 3; }));
    EXPECT_TRUE(receiver->receivedUpTo(65534));
    EXPECT_TRUE(receiver->receivedUpTo(0));
    EXPECT_FALSE(receiver->receivedUpTo(1));
    const LossyTransport::SentPacket newest = sender->newestSent();
    EXPECT_EQ(newest.count, 3);
    EXPECT_EQ(newest.sequenceNumber, 0);
    EXPECT_FALSE(newest.lost);

    LossyTransport losing(ends.first, 1);
    utils::rtp::writeU16(packet + 2, 7);
    losing.sendPacket(packet, sizeof packet);
    EXPECT_TRUE(losing.newestSent().lost);
    EXPECT_EQ(losing.newestSent().sequenceNumber, 7);
    ends.second->stop();
}

}  // namespace
}  // namespace tlv::test
