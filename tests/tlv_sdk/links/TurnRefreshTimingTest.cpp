#include "tests/tlv_sdk/links/ScriptedTurnLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using tlv::comm::TurnLinkElement;
using tlv::test::ManualDeadlineTimer;
using tlv::test::ScriptedTurnServer;
using Bytes = ScriptedTurnServer::Bytes;

constexpr std::uint16_t kRefresh = 0x0004;
constexpr std::uint16_t kChannelBind = 0x0009;

std::uint16_t requestMethod(const Bytes& request) {
    return static_cast<std::uint16_t>(request.at(0) << 8 | request.at(1));
}

Bytes transactionId(const Bytes& message) { return Bytes(message.begin() + 8, message.begin() + 20); }

// A link brought up step by step, remembering which refresh timer is which.
class RefreshedLink : public tlv::test::ScriptedTurnLink {
public:
    // Allocated with the given lifetime; the ChannelBind is out.
    void allocate(std::uint32_t lifetimeSeconds) {
        turn.onSocketConnected();
        answer(server.challenge(requests.back()));
        answer(server.allocated(requests.back(), key, lifetimeSeconds));
        ASSERT_EQ(turn.state(), TurnLinkElement::ChannelBindSent);
        ASSERT_EQ(requestMethod(requests.back()), kChannelBind);
        allocationRefresh = armedTimerOtherThan(nullptr);
        ASSERT_NE(allocationRefresh, nullptr);
    }
    void bind() {
        answer(server.bound(requests.back(), key));
        ASSERT_EQ(turn.state(), TurnLinkElement::ChannelBound);
        channelRefresh = armedTimerOtherThan(allocationRefresh);
        ASSERT_NE(channelRefresh, nullptr);
    }

    const Bytes key = ScriptedTurnServer::longTermKey(ScriptedTurnServer::kPassword);
    ManualDeadlineTimer* allocationRefresh = nullptr;
    ManualDeadlineTimer* channelRefresh = nullptr;
};

struct LifetimeCase {
    std::uint32_t lifetimeSeconds;
    std::int32_t refreshAfterMs;
};

// The allocation is refreshed 59 s before it would expire; a lifetime of 59 s or less at once.
// The Refresh answer's LIFETIME sets the next wait the same way.
TEST(TurnRefreshTiming, AllocationRefreshFollowsTheGrantedLifetime) {
    const LifetimeCase cases[] = {{600, 541000}, {300, 241000}, {60, 1000}, {59, 0}, {1, 0}};
    for (const auto& lifetime : cases) {
        SCOPED_TRACE(lifetime.lifetimeSeconds);
        RefreshedLink link;
        ASSERT_NO_FATAL_FAILURE(link.allocate(600));
        ASSERT_NO_FATAL_FAILURE(link.bind());
        link.allocationRefresh->fire();
        ASSERT_EQ(requestMethod(link.requests.back()), kRefresh);
        link.answer(link.server.refreshed(link.requests.back(), link.key, lifetime.lifetimeSeconds));
        ASSERT_TRUE(link.allocationRefresh->armed());
        EXPECT_EQ(link.allocationRefresh->delays.back(), lifetime.refreshAfterMs);

        RefreshedLink granted;
        ASSERT_NO_FATAL_FAILURE(granted.allocate(lifetime.lifetimeSeconds));
        EXPECT_EQ(granted.allocationRefresh->delays, std::vector<std::int32_t>{lifetime.refreshAfterMs});
        EXPECT_TRUE(link.errors.empty() && granted.errors.empty());
    }
}

// The channel is refreshed every 541 s, each time as a new transaction; connected is reported once.
TEST(TurnRefreshTiming, ChannelIsRefreshedEvery541Seconds) {
    RefreshedLink link;
    ASSERT_NO_FATAL_FAILURE(link.allocate(600));
    const Bytes firstBind = link.requests.back();
    ASSERT_NO_FATAL_FAILURE(link.bind());
    EXPECT_EQ(link.channelRefresh->delays, std::vector<std::int32_t>{541000});

    for (int refresh = 1; refresh <= 3; ++refresh) {
        SCOPED_TRACE(refresh);
        link.channelRefresh->fire();
        ASSERT_EQ(requestMethod(link.requests.back()), kChannelBind);
        EXPECT_NE(transactionId(link.requests.back()), transactionId(firstBind));
        link.answer(link.server.bound(link.requests.back(), link.key));
        EXPECT_EQ(link.channelRefresh->delays, std::vector<std::int32_t>(refresh + 1, 541000));
    }
    EXPECT_EQ(link.connected, 1);
    EXPECT_TRUE(link.errors.empty());
}

// With a short lifetime the allocation refresh falls due while the ChannelBind is still out:
// it goes once the ChannelBind is answered.
TEST(TurnRefreshTiming, ImmediateRefreshWaitsForTheChannelBind) {
    RefreshedLink link;
    ASSERT_NO_FATAL_FAILURE(link.allocate(30));
    link.allocationRefresh->fire();
    EXPECT_EQ(requestMethod(link.requests.back()), kChannelBind);
    ASSERT_NO_FATAL_FAILURE(link.bind());
    EXPECT_EQ(requestMethod(link.requests.back()), kRefresh);
    EXPECT_EQ(link.connected, 1);
}

TEST(TurnRefreshTiming, CloseStopsBothRefreshes) {
    RefreshedLink link;
    ASSERT_NO_FATAL_FAILURE(link.allocate(600));
    ASSERT_NO_FATAL_FAILURE(link.bind());
    link.turn.close();
    EXPECT_FALSE(link.allocationRefresh->armed());
    EXPECT_FALSE(link.channelRefresh->armed());
}

TEST(TurnRefreshTiming, RefreshTimerErrorFailsTheLink) {
    RefreshedLink link;
    ASSERT_NO_FATAL_FAILURE(link.allocate(600));
    ASSERT_NO_FATAL_FAILURE(link.bind());
    link.channelRefresh->failWith(5);
    EXPECT_EQ(link.errors, std::vector<int>{tlv::comm::NetworkingElement::GeneralFailure});
}

}  // namespace
