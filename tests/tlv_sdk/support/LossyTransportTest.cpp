// The lossy tap the speech tests count arrivals with.
#include "tests/tlv_sdk/support/LossyTransport.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/support/PollUntil.h"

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

}  // namespace
}  // namespace tlv::test
