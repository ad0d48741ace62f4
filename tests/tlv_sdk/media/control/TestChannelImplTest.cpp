// The network test channel on a transport joined in memory: the packets it sends and their
// pacing, the reports it uses, a second test asked meanwhile, and destruction during a test.
#include "tlv_sdk/src/client/core/media/control/TestChannelImpl.h"

#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include "tests/tlv_sdk/media/audio/RtcpPackets.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LoopTransport.h"

#include <gtest/gtest.h>

#include <future>

namespace tlv::media {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

constexpr std::uint32_t kSsrc = 0x10000001;

struct Result {
    int score = -1;
    int errorCode = -1;
    std::string message;
};

// Holds one completion's result for the test to wait on.
class Outcome {
public:
    TestChannel::Completion completion() {
        return [this](int score, int errorCode, const std::string& message) {
            result_.set_value({score, errorCode, message});
        };
    }
    // Waits a generous while; a missing result fails the test.
    Result get() {
        auto future = result_.get_future();
        if (future.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "the test did not complete";
            return {};
        }
        return future.get();
    }

private:
    std::promise<Result> result_;
};

class TestChannelImplTest : public ::testing::Test {
protected:
    std::vector<Bytes> sentRtp() const { return test::ofKind(ends.first->sent(), test::isRtp); }

    std::pair<std::shared_ptr<test::LoopTransport>, std::shared_ptr<test::LoopTransport>> ends =
        test::LoopTransport::createPair();
};

TEST_F(TestChannelImplTest, SendsFullPacketsAtAQuarterMoreThanTheRateAndScoresWithoutReports) {
    // 320 kbit/s for 650 ms in 1300-byte packets: 20 packets 32 ms apart.
    auto channel = TestChannelImpl::create(kSsrc, ends.first, 650ms);
    Outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    channel->runNetworkTest(256, outcome.completion());
    const Result result = outcome.get();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 19 * 32ms) << "paced, not sent at once";
    EXPECT_EQ(result.score, 2);
    EXPECT_EQ(result.errorCode, 0);
    EXPECT_EQ(result.message, "no error");

    const std::vector<Bytes> packets = sentRtp();
    ASSERT_EQ(packets.size(), 20u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes& packet = packets[i];
        ASSERT_EQ(packet.size(), 1300u);
        EXPECT_EQ(packet[0], 0x90) << "version 2 with the header extension";
        EXPECT_EQ(packet[1], 0x80 | 100) << "marker, payload type 100";
        EXPECT_EQ(utils::rtp::readU16(&packet[2]), static_cast<std::uint16_t>(utils::rtp::readU16(&packets[0][2]) + i));
        EXPECT_EQ(utils::rtp::readU32(&packet[8]), kSsrc);
        EXPECT_EQ(packet.back(), 0x80);
    }
}

TEST_F(TestChannelImplTest, OnlyReceiverReportsWithABlockCount) {
    struct Case {
        std::uint32_t cumulativeLost;  // as the 24-bit field carries it
        int score;
        const char* logged;
    };
    const Case cases[] = {
        // One report (+2), 10 % lost (+2), jitter 20 ms (+1).
        {3, 5, "network test result: score 5; type MEDIA_TRANSPORT_TYPE_UDP_RELAY; reports 1/7; packets 30; lost 3; "
               "rtt 0/0/0/0/0; jitter 20/0/20/20/20"},
        // A duplicate packet: one more received than sent, no loss.
        {0xFFFFFF, 3, "network test result: score 3; type MEDIA_TRANSPORT_TYPE_UDP_RELAY; reports 1/7; packets 30; "
                      "lost -1; "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.cumulativeLost);
        tlv::test::LogCapture log;
        const auto transport = test::LoopTransport::createPair().first;
        // 30 packets in a second.
        auto channel = TestChannelImpl::create(kSsrc, transport, 1s);
        Outcome outcome;
        channel->runNetworkTest(256, outcome.completion());
        // Reports count from the test's first packet on.
        ASSERT_TRUE(transport->waitForSent([](const std::vector<Bytes>& sent) { return !sent.empty(); }));
        test::ReportBlock block;
        block.sourceSsrc = kSsrc;
        block.cumulativeLost = test.cumulativeLost;
        block.jitter = 20 * 90;  // 20 ms
        transport->deliver(test::receiverReport(0x7E570001, block));
        transport->deliver(test::rtcpHeaderOnly(201, 0x7E570001));
        transport->deliver(test::rtcpHeaderOnly(200, 0x7E570001));
        Bytes rtp(100, 0);
        rtp[0] = 0x80;
        rtp[1] = 100;
        transport->deliver(rtp);
        EXPECT_EQ(outcome.get().score, test.score);
        EXPECT_TRUE(log.contains(logging::NOTE, test.logged)) << log.text();
    }
}

TEST_F(TestChannelImplTest, ARateTooSmallForOnePacketSendsNothing) {
    auto channel = TestChannelImpl::create(kSsrc, ends.first);
    Outcome outcome;
    channel->runNetworkTest(0, outcome.completion());
    const Result result = outcome.get();
    EXPECT_EQ(result.score, 2);
    EXPECT_EQ(result.errorCode, 0);
    EXPECT_TRUE(ends.first->sent().empty());
}

TEST_F(TestChannelImplTest, ASecondTestAskedMeanwhileIsRefusedAndTheFirstGoesOn) {
    auto channel = TestChannelImpl::create(kSsrc, ends.first, 300ms);
    Outcome first;
    Outcome second;
    channel->runNetworkTest(256, first.completion());
    channel->runNetworkTest(256, second.completion());
    const Result refused = second.get();
    EXPECT_EQ(refused.errorCode, error_code::kInvalidState);
    EXPECT_EQ(refused.message, "Network test already running");
    EXPECT_EQ(first.get().errorCode, 0);

    Outcome third;
    channel->runNetworkTest(256, third.completion());
    EXPECT_EQ(third.get().errorCode, 0) << "the next test runs once the first is done";
}

TEST_F(TestChannelImplTest, DestructionDuringATestEndsItWithoutItsCompletion) {
    test::LogCapture log;
    auto channel = TestChannelImpl::create(kSsrc, ends.first);
    std::atomic<bool> completed{false};
    channel->runNetworkTest(256, [&](int, int, const std::string&) { completed = true; });
    ASSERT_TRUE(ends.first->waitForSent([](const std::vector<Bytes>& sent) { return sent.size() >= 3; }));
    channel.reset();
    EXPECT_FALSE(completed);
    EXPECT_TRUE(log.contains(logging::WARN, "Network test complete - Test was cancelled"));
}

TEST_F(TestChannelImplTest, TheCompletionMayReleaseTheChannelOrStartTheNextTest) {
    auto channel = TestChannelImpl::create(kSsrc, ends.first);
    Outcome next;
    channel->runNetworkTest(0, [&](int, int, const std::string&) { channel->runNetworkTest(0, next.completion()); });
    EXPECT_EQ(next.get().score, 2);

    Outcome released;
    channel->runNetworkTest(0, [&](int score, int errorCode, const std::string& message) {
        channel.reset();
        released.completion()(score, errorCode, message);
    });
    EXPECT_EQ(released.get().score, 2);
}

}  // namespace
}  // namespace tlv::media
