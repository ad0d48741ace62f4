/*
 * Checks the timing, reporting and stopping of consent checks without waiting in real time. A
 * manual owner hands the sender a timer that the tests fire by hand, and a stub checker numbers
 * the requests, so resending one can be told from starting a new one. The callbacks given to init
 * collect sent bytes, error codes and state changes. Answers are simulated by calling onResponse
 * directly, and the io_context is polled after start and answer so that work queued there runs
 * before anything is asserted.
 */
#include "tlv_sdk/src/common/mediapath/ice/ConsentFreshnessSender.h"

#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/mediapath/support/ManualLinkOwner.h"

#include <gtest/gtest.h>

#include <set>

namespace tlv::netio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each request is one byte: its number.
class NumberedChecks : public IceConnectivityCheckerBase {
public:
    bool handleStunPacket(const std::uint8_t*, std::size_t) override { return false; }
    // A resend repeats the stored byte, while a new cycle calls this again and gets the next
    // number. The counter would wrap after 256 requests, far more than these tests create.
    void createCheck(std::vector<std::uint8_t>& request) override { request = {next++}; }
    std::uint8_t next = 0;
};

class ConsentFreshnessSenderTest : public ::testing::Test {
protected:
    boost::asio::io_context io;
    test::ManualLinkOwner owner{io};
    // The 50 is the number of unanswered checks tolerated: the failure is reported with the 51st
    // send.
    std::shared_ptr<ConsentFreshnessSender> sender = std::make_shared<ConsentFreshnessSender>(50);
    test::ManualDeadlineTimer* timer = nullptr;
    std::vector<Bytes> sent;
    std::vector<int> errors;
    std::vector<int> states;

    void SetUp() override {
        sender->init(
            owner, [this](const std::uint8_t* bytes, std::size_t length) { sent.emplace_back(bytes, bytes + length); },
            [this](int code) { errors.push_back(code); }, [this](int state) { states.push_back(state); });
        sender->checker = std::make_shared<NumberedChecks>();
        // Can only be taken after init, which is where the sender obtains its timer from the
        // owner.
        timer = owner.lastTimer;
    }
    void poll() {
        // An io_context that has run out of work stays stopped, and poll() would then do nothing
        // without restart().
        io.restart();
        io.poll();
    }
    void start() {
        sender->start();
        poll();
    }
    void answer() {
        sender->onResponse();
        poll();
    }
    void fireTimes(int count) {
        for (int i = 0; i < count; ++i) {
            // Each call stands for one expiry of the armed wait; the requested delay is recorded
            // but never waited for.
            timer->fire();
        }
    }
};

TEST_F(ConsentFreshnessSenderTest, HealthyLinkSendsOneRequestPerCycle) {
    start();
    EXPECT_EQ(sent, std::vector<Bytes>{{0}});
    for (std::uint8_t cycle = 1; cycle <= 3; ++cycle) {
        answer();
        EXPECT_EQ(timer->delays.back(), 2500) << "next cycle 2.5 s after the answer";
        timer->fire();
        EXPECT_EQ(sent.back(), Bytes{cycle}) << "a new transaction each cycle";
    }
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ConsentFreshnessSenderTest, UnansweredRequestsRaiseAProblemThenFail) {
    test::LogCapture log;
    start();
    fireTimes(3);
    // One send from start() plus three expiries; the problem is raised only with the next one.
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_TRUE(states.empty());
    timer->fire();  // fifth send, 2 s after the first
    EXPECT_EQ(states, std::vector<int>{1});
    // Each of the five sends so far armed a 500 ms wait, which puts the fifth send at 4 x 500 =
    // 2000 ms.
    EXPECT_EQ(timer->delays, std::vector<std::int32_t>(5, 500));
    // The note says how long the link has been silent, to tell a silent far end from a late timer.
    EXPECT_EQ(log.count(logging::NOTE, "Media link unanswered: 5 consent checks over "), 1) << log.text();
    EXPECT_NE(log.text().find(" ms, no answer or media for "), std::string::npos);

    // 5 + 45 = 50 sends, the last at 49 x 500 = 24500 ms, still without an error.
    fireTimes(45);
    EXPECT_EQ(sent.size(), 50u);
    EXPECT_TRUE(errors.empty());
    timer->fire();  // the 51st send of the same request, 25 s after the first
    EXPECT_EQ(errors, std::vector<int>{ConsentFreshnessSender::kConsentFailedCode});
    EXPECT_TRUE(log.contains(logging::WARN,
                             "Consent freshness failed for media link. No response for 50 connectivity checks"));
    EXPECT_EQ(std::set<Bytes>(sent.begin(), sent.end()).size(), 1u) << "the same request all along";

    timer->fire();
    EXPECT_EQ(sent.size(), 52u) << "keeps sending until stopped";
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(states, std::vector<int>{1});
}

TEST_F(ConsentFreshnessSenderTest, RecoveryIsReportedWithTheFourthAnswer) {
    start();
    fireTimes(4);
    ASSERT_EQ(states, std::vector<int>{1});
    for (int answers = 1; answers <= 3; ++answers) {
        // Each answer ends a cycle and the expiry after it sends a new request, so the four
        // answers belong to four separate cycles. The link counts as troubled until the fourth.
        answer();
        timer->fire();  // next cycle
        EXPECT_EQ(states, std::vector<int>{1}) << answers << " answers";
    }
    answer();
    EXPECT_EQ(states, (std::vector<int>{1, 0}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(ConsentFreshnessSenderTest, ProblemIsReportedOncePerEpisode) {
    start();
    fireTimes(4);
    answer();
    timer->fire();  // a new cycle, unanswered again
    // The new cycle's first send and four resends make five unanswered sends again. One answer was
    // too few to end the first episode, so state 1 is not reported a second time.
    fireTimes(4);
    EXPECT_EQ(states, std::vector<int>{1});
}

TEST_F(ConsentFreshnessSenderTest, NothingHappensAfterStop) {
    start();
    sender->stop();
    EXPECT_FALSE(timer->armed()) << "cancelled at once";
    poll();
    // An answer arriving after stop() must not start another cycle, and neither may timer
    // expiries; the single send is the one from start().
    answer();
    fireTimes(60);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(states.empty());
}

TEST_F(ConsentFreshnessSenderTest, TimerErrorsReachTheErrorHandler) {
    start();
    timer->failWith(125);
    // The timer's code is passed on unchanged, so it can be told from kConsentFailedCode.
    EXPECT_EQ(errors, std::vector<int>{125});
}

}  // namespace
}  // namespace tlv::netio
