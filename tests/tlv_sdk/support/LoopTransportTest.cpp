// The in-memory transport pair the media channels' tests run on.
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/support/PollUntil.h"

#include <gtest/gtest.h>

namespace tlv::test {
namespace {

TEST(LoopTransportTest, TheLastOwnerMayLetGoInAHandlerOnTheTransportsThread) {
    auto ends = LoopTransport::createPair();
    // Goes with the handler, which goes with the transport.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> handlerAlive = token;
    ends.second->setMediaPacketHandler(
        [&ends, token = std::move(token)](const std::uint8_t*, int) { ends.second.reset(); });
    const std::uint8_t packet[12] = {0x80};
    ends.first->sendPacket(packet, sizeof packet);
    EXPECT_TRUE(pollUntil([&] { return handlerAlive.expired(); }));
}

}  // namespace
}  // namespace tlv::test
