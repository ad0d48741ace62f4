// The network test channel on a transport joined in memory: the packets it sends and their
// pacing, the reports it uses, a second test asked meanwhile, and destruction during a test.
#include "tlv_sdk/src/client/core/media/control/TestChannelImpl.h"

#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include "tests/tlv_sdk/media/audio/RtcpPackets.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LoopTransport.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace tlv::media {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

// Only reports whose block names this SSRC concern the test's stream; kSsrc + 1 below stands for a
// stream of somebody else.
constexpr std::uint32_t kSsrc = 0x10000001;

// The defaults match no score or error code expected below, so a result that never came also fails
// the comparisons after get().
struct Result {
    int score = -1;
    int errorCode = -1;
    std::string message;
};

// Holds one completion's result for the test to wait on.
class Outcome {
public:
    // The callback keeps a pointer to this Outcome, which must therefore outlive the test it is
    // given to. It may run once only: a second set_value on the same promise throws.
    TestChannel::Completion completion() {
        return [this](int score, int errorCode, const std::string& message) {
            result_.set_value({score, errorCode, message});
        };
    }
    // Waits a generous while; a missing result fails the test.
    Result get() {
        // A promise gives out its future once, so get() can be called only once for each Outcome.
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
    // Keeps only the RTP packets of what the channel's end has sent, in the order in which sent()
    // lists them.
    std::vector<Bytes> sentRtp() const { return test::ofKind(ends.first->sent(), test::isRtp); }

    // A one-second test (30 packets) on a transport of its own; `deliver` runs once the first
    // packet is out, since reports count from then on. The test's score.
    static int scoreOfOneSecondTest(const std::function<void(test::LoopTransport&)>& deliver) {
        // A new pair for each call keeps the cases of a loop apart: on a shared transport the
        // packets of an earlier case would already satisfy the wait for the first packet below.
        const auto transport = test::LoopTransport::createPair().first;
        // 320 kbit/s for one second is 40,000 bytes, which holds 30 whole packets of 1300 bytes;
        // the 1000 bytes left over are not sent.
        auto channel = TestChannelImpl::create(kSsrc, transport, 1s);
        Outcome outcome;
        channel->startTest(256, outcome.completion());
        if (!transport->waitForSent([](const std::vector<Bytes>& sent) { return !sent.empty(); })) {
            ADD_FAILURE() << "the test sent nothing";
            return -1;
        }
        // Runs on the calling thread while the channel goes on sending, so it has to finish within
        // the second the test lasts for its reports to be counted.
        deliver(*transport);
        return outcome.get().score;
    }

    // The channel under test is given ends.first, so what it sends is looked up there as well.
    std::pair<std::shared_ptr<test::LoopTransport>, std::shared_ptr<test::LoopTransport>> ends =
        test::LoopTransport::createPair();
};

// The rate asked for is 256 kbit/s, and a quarter more makes 320. Over 650 ms that is 26,000
// bytes, exactly 20 packets of 1300. One packet is 10,400 bits and takes 32.5 ms at that rate, of
// which the whole 32 ms are the gap.
TEST_F(TestChannelImplTest, SendsFullPacketsAtAQuarterMoreThanTheRateAndScoresWithoutReports) {
    // 320 kbit/s for 650 ms in 1300-byte packets: 20 packets 32 ms apart.
    auto channel = TestChannelImpl::create(kSsrc, ends.first, 650ms);
    Outcome outcome;
    // Taken before startTest, so that the measured time covers the whole pacing.
    const auto started = std::chrono::steady_clock::now();
    channel->startTest(256, outcome.completion());
    const Result result = outcome.get();
    // Twenty packets have 19 gaps between them, at least 608 ms in all. There is no upper bound,
    // so a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 19 * 32ms) << "paced, not sent at once";
    EXPECT_EQ(result.score, 2);
    EXPECT_EQ(result.errorCode, 0);
    EXPECT_EQ(result.message, "no error");

    const std::vector<Bytes> packets = sentRtp();
    // Stops the test here on a wrong count, as the loop compares each packet with packets[0].
    ASSERT_EQ(packets.size(), 20u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes& packet = packets[i];
        // The size is asserted before the fixed offsets below are read.
        ASSERT_EQ(packet.size(), 1300u);
        // The top two bits, 0x80, are version 2 and 0x10 is the extension bit; padding and the
        // count of contributing sources are zero.
        EXPECT_EQ(packet[0], 0x90) << "version 2 with the header extension";
        EXPECT_EQ(packet[1], 0x80 | 100) << "marker, payload type 100";
        // The first sequence number may be anything, so the others are compared with it. The cast
        // wraps the sum as the 16-bit field does: 0xFFFF plus 1 gives 0.
        EXPECT_EQ(utils::rtp::readU16(&packet[2]), static_cast<std::uint16_t>(utils::rtp::readU16(&packets[0][2]) + i));
        EXPECT_EQ(utils::rtp::readU32(&packet[8]), kSsrc);
        EXPECT_EQ(packet.back(), 0x80);
    }
}

// Each case delivers one full receiver report and three packets that must not count. The "reports
// 1/7" in the log line shows that only the first of them did.
TEST_F(TestChannelImplTest, OnlyReceiverReportsWithABlockCount) {
    struct Case {
        // The field is signed: 0xFFFFFF is -1, which is logged as "lost -1".
        std::uint32_t cumulativeLost;  // as the 24-bit field carries it
        int score;
        const char* logged;
    };
    // The points add up: 3 lost of 30 packets are 10 %, so the first case scores 2 + 2 + 1 = 5.
    // The second has the same report and jitter but no loss, so 2 + 0 + 1 = 3.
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
        // Made anew for each case and before its test starts, so that a result line found in it
        // belongs to this case.
        tlv::test::LogCapture log;
        const int score = scoreOfOneSecondTest([&](test::LoopTransport& transport) {
            test::ReportBlock block;
            block.sourceSsrc = kSsrc;
            block.cumulativeLost = test.cumulativeLost;
            // Jitter travels in RTP timestamp units, and video's 90 kHz clock has 90 of them to a
            // millisecond: 1800 is 20 ms.
            block.jitter = 20 * 90;  // 20 ms
            transport.deliver(test::receiverReport(0x7E570001, block));
            // A receiver report (type 201) without a block says nothing of loss or jitter, and the
            // sender report (type 200) after it is of the wrong type.
            transport.deliver(test::rtcpHeaderOnly(201, 0x7E570001));
            transport.deliver(test::rtcpHeaderOnly(200, 0x7E570001));
            Bytes rtp(100, 0);
            // The smallest valid start of an RTP packet: version 2, then payload type 100 without
            // the marker. It is media and not a report.
            rtp[0] = 0x80;
            rtp[1] = 100;
            transport.deliver(rtp);
        });
        EXPECT_EQ(score, test.score);
        EXPECT_TRUE(log.contains(logging::NOTE, test.logged)) << log.text();
    }
}

// Reports on other streams say nothing of the test's, and a flood of them is not kept whole.
TEST_F(TestChannelImplTest, OnlyReportsOnTheTestsStreamCountAndNoMoreThanTheLimit) {
    struct Case {
        std::uint32_t sourceSsrc;
        std::size_t reports;
        int score;
        std::string logged;  // empty: no result line
    };
    const std::string kept = std::to_string(TestChannelImpl::kMaxReports);
    // Eight reports on another stream leave the score at 2, the same as with no reports. More than
    // the limit on the right stream score 0, and the logged count stops at the limit although ten
    // more were delivered.
    const Case cases[] = {
        {kSsrc + 1, 8, 2, ""},
        {kSsrc, TestChannelImpl::kMaxReports + 10, 0,
         "network test result: score 0; type MEDIA_TRANSPORT_TYPE_UDP_RELAY; reports " + kept +
             "/7; packets 30; lost 0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceSsrc);
        tlv::test::LogCapture log;
        const int score = scoreOfOneSecondTest([&](test::LoopTransport& transport) {
            test::ReportBlock block;
            block.sourceSsrc = c.sourceSsrc;
            for (std::size_t i = 0; i < c.reports; ++i) {
                transport.deliver(test::receiverReport(0x7E570001, block));
            }
        });
        EXPECT_EQ(score, c.score);
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.contains(logging::NOTE, c.logged)) << log.text();
        }
    }
}

// Held as a video channel by the scope layer: what it can do as one; it publishes nothing.
TEST_F(TestChannelImplTest, AsAVideoChannelItRefusesValuesAndParticipantsAndHasNoStatistics) {
    tlv::test::LogCapture log;
    // Held through the base class, as the scope layer does, so the calls below go through the
    // VideoChannel interface.
    const std::shared_ptr<VideoChannel> channel = TestChannelImpl::create(kSsrc, ends.first);
    for (const auto& call : std::vector<std::function<void()>>{[&] { channel->setCustomValue("video.maxFps", "5"); },
                                                               [&] { channel->getCustomValue("video.maxFps"); }}) {
        EXPECT_EQ(test::codeOf(call), 1002);
    }
    EXPECT_TRUE(channel->uplinkStats().empty());
    EXPECT_TRUE(channel->downlinkStats(42).empty());
    channel->addParticipant(0x2001, 0x2002, 42, nullptr, false);
    channel->addScreenParticipant(0x3001, 43, nullptr, false);
    // The log writes SSRCs in decimal: 0x2001 is 8193, and 0x3001 in the next line is 12289.
    EXPECT_TRUE(log.contains(logging::WARN, "Attempt to add participant 42; SSRC0 8193"));
    EXPECT_TRUE(log.contains(logging::WARN, "Attempt to add screen participant 43; SSRC 12289"));
    channel->startCamera();
    channel->startScreen("window-1", 1280);
    EXPECT_FALSE(channel->isPublishing());
    EXPECT_FALSE(channel->isPublishingScreen());
    // Neither call has anything to act on, since no participant was taken in; both must simply
    // return.
    channel->removeParticipant(0x2001, 0x2002);
    channel->setAllowedSenders({42});
    EXPECT_TRUE(ends.first->sent().empty()) << "nothing but a test sends";
}

// At rate 0 the packet count is zero, yet the completion still runs, with error code 0 and the
// score of a test without reports.
TEST_F(TestChannelImplTest, ARateTooSmallForOnePacketSendsNothing) {
    auto channel = TestChannelImpl::create(kSsrc, ends.first);
    Outcome outcome;
    channel->startTest(0, outcome.completion());
    const Result result = outcome.get();
    EXPECT_EQ(result.score, 2);
    EXPECT_EQ(result.errorCode, 0);
    EXPECT_TRUE(ends.first->sent().empty());
}

TEST_F(TestChannelImplTest, ASecondTestAskedMeanwhileIsRefusedAndTheFirstGoesOn) {
    // 300 ms at 320 kbit/s make 9 packets, long enough for the first test to be still running when
    // the second is asked for on the next line.
    auto channel = TestChannelImpl::create(kSsrc, ends.first, 300ms);
    Outcome first;
    Outcome second;
    channel->startTest(256, first.completion());
    channel->startTest(256, second.completion());
    // The refusal arrives through the second test's own completion, not as an exception from
    // startTest.
    const Result refused = second.get();
    EXPECT_EQ(refused.errorCode, error_code::kInvalidState);
    EXPECT_EQ(refused.message, "Network test already running");
    EXPECT_EQ(first.get().errorCode, 0);

    Outcome third;
    // Asked for only after first.get() has returned, for a test started earlier would be refused
    // like the second. The channel must be free again by the time it hands over a result.
    channel->startTest(256, third.completion());
    EXPECT_EQ(third.get().errorCode, 0) << "the next test runs once the first is done";
}

TEST_F(TestChannelImplTest, DestructionDuringATestEndsItWithoutItsCompletion) {
    test::LogCapture log;
    auto channel = TestChannelImpl::create(kSsrc, ends.first);
    // Atomic because the completion would set it on another thread than the one that reads it
    // below.
    std::atomic<bool> completed{false};
    channel->startTest(256, [&](int, int, const std::string&) { completed = true; });
    // Three packets out prove that the test is under way, so the reset below falls in its middle.
    ASSERT_TRUE(ends.first->waitForSent([](const std::vector<Bytes>& sent) { return sent.size() >= 3; }));
    channel.reset();
    // A transport callback in flight holds the channel for a moment: the last owner may be
    // the transport's thread, which ends the test there.
    ends.first->sync();
    EXPECT_FALSE(completed);
    EXPECT_TRUE(log.contains(logging::WARN, "Network test complete - Test was cancelled"));
}

TEST_F(TestChannelImplTest, TheCompletionMayReleaseTheChannelOrStartTheNextTest) {
    auto channel = TestChannelImpl::create(kSsrc, ends.first);
    Outcome next;
    // The next test is started from inside the completion of the one before, so the channel may no
    // longer count itself as running when it calls a completion.
    channel->startTest(0, [&](int, int, const std::string&) { channel->startTest(0, next.completion()); });
    EXPECT_EQ(next.get().score, 2);

    Outcome released;
    channel->startTest(0, [&](int score, int errorCode, const std::string& message) {
        // Drops the test's own reference while the channel is still calling. The score, error code
        // and message are used after that, so the message reference has to stay valid without the
        // channel.
        channel.reset();
        released.completion()(score, errorCode, message);
    });
    EXPECT_EQ(released.get().score, 2);
}

}  // namespace
}  // namespace tlv::media
