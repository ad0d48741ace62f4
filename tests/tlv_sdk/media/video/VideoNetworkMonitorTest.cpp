/*
 * Checks how network samples become a verdict, and how a change of verdict reaches a listener. The
 * verdict tests feed samples with hand-written times and call check() with a time of their own, so
 * ageing needs no real waiting: level() gives the current grade, while the result of check() is
 * set when good turns to bad or back. The monitor test covers the threaded path, in which samples
 * and a transport change go in on the test thread and messages come back through a recorder
 * guarded by a mutex.
 */
#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tlv::media::video {
namespace {

using Up = VideoNetworkMonitor::VideoUplinkStats;
using Down = VideoNetworkMonitor::VideoDownlinkStats;
using Verdict = NetworkVerdict<Up, Down>;

// Ten seconds in microseconds, the unit of the sample times too.
constexpr std::int64_t kWindow = 10000000;
constexpr std::int64_t kNow = 1765584000000000;

// Three samples are the least that get judged. A steady loss of 10 meets the mean condition alone
// and gives 1; 0, 20, 40 has a mean of 20, meets both and gives 2. Meeting four uplink conditions
// still gives 2.
TEST(VideoNetworkVerdict, ClassificationOfTheSampleSets) {
    const struct {
        const char* name;
        std::vector<Up> uplink;
        std::vector<Down> downlink;
        int level;
    } cases[] = {
        {"two bad samples are never judged", {{kNow, 0, 5000, 90}, {kNow, 0, 5000, 90}}, {}, 0},
        {"rtt 1500 x3: one condition", {{kNow, 0, 1500, 0}, {kNow, 0, 1500, 0}, {kNow, 0, 1500, 0}}, {}, 1},
        {"loss 0 20 40: both conditions", {}, {{kNow, 0, 0}, {kNow, 0, 20}, {kNow, 0, 40}}, 2},
        {"loss 10 x3: mean only", {}, {{kNow, 0, 10}, {kNow, 0, 10}, {kNow, 0, 10}}, 1},
        {"good", {{kNow, 500, 80, 1}, {kNow, 500, 90, 0}, {kNow, 500, 70, 2}}, {{kNow, 0, 1}, {kNow, 0, 0}, {kNow, 0, 2}}, 0},
        {"all four uplink conditions", {{kNow, 0, 1000, 0}, {kNow, 0, 1200, 20}, {kNow, 0, 1400, 40}}, {}, 2},
    };
    for (const auto& c : cases) {
        Verdict verdict(kWindow);
        for (const Up& sample : c.uplink) {
            verdict.addUplink(7, sample);
        }
        for (const Down& sample : c.downlink) {
            verdict.addDownlink(8, sample);
        }
        verdict.check(kNow);
        EXPECT_EQ(verdict.level(), c.level) << c.name;
    }
}

TEST(VideoNetworkVerdict, OnlyTransitionsBetweenGoodAndBadAreReported) {
    Verdict verdict(kWindow);
    EXPECT_FALSE(verdict.check(kNow));
    for (const int loss : {10, 10, 10}) {
        verdict.addDownlink(8, {kNow, 0, loss});
    }
    const auto detected = verdict.check(kNow);
    ASSERT_TRUE(detected);
    EXPECT_TRUE(detected->isActive);
    EXPECT_EQ(detected->message, "Network problems have been detected.");

    // 1 -> 2 says nothing.
    verdict.addDownlink(8, {kNow, 0, 80});
    // The mean loss is now (3 x 10 + 80) / 4 = 27.5. The level rises, but bad stays bad, so the
    // result is empty.
    EXPECT_FALSE(verdict.check(kNow));
    EXPECT_EQ(verdict.level(), 2);

    // Samples fall out of the window: back to normal.
    const auto normal = verdict.check(kNow + kWindow + 1);
    // One microsecond past the window drops the samples stamped kNow, and an empty set counts as
    // good.
    ASSERT_TRUE(normal);
    EXPECT_FALSE(normal->isActive);
    EXPECT_EQ(normal->message, "Network is back to normal.");
}

TEST(VideoNetworkVerdict, OnlyTheLastWindowCounts) {
    Verdict verdict(kWindow);
    // One sample every half second, bad in the first 10 s, good afterwards; at 20 s the last
    // bad one (9.5 s) is more than 10 s old.
    for (int i = 0; i <= 40; ++i) {
        verdict.addDownlink(8, {kNow + i * 500000, 0, i < 20 ? 50 : 0});
        // Checking at each step takes the level through the bad stretch, so the final 0 is a
        // recovery and not a first judgement.
        verdict.check(kNow + i * 500000);
    }
    EXPECT_EQ(verdict.level(), 0);
}

TEST(VideoNetworkVerdict, RemovedUplinkIsForgotten) {
    Verdict verdict(kWindow);
    for (int i = 0; i < 3; ++i) {
        verdict.addUplink(7, {kNow, 0, 1500, 0});
    }
    verdict.removeUplink(7);
    // The same three samples give level 1 in the table above; removed before the first check, they
    // leave nothing to report.
    EXPECT_FALSE(verdict.check(kNow));
}

// Listener calls, collected for the test thread.
class IssueRecorder {
public:
    void operator()(bool active, QualityIssueType type, const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_EQ(type, QualityIssueType::Network);
        messages_.push_back((active ? "on: " : "off: ") + message);
        changed_.notify_all();
    }

    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested before sleeping, so a message that came before this call is not
        // missed. After 30 s the result is false and the test fails instead of hanging.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return messages_.size() >= count; });
    }

    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
};

TEST(VideoNetworkMonitor, ReportsProblemsAndTheirEndAfterATransportChange) {
    // Atomic because the monitor may read it from another thread, and declared before the monitor
    // so that it outlives this handle to it.
    std::atomic<std::int64_t> now{kNow};
    auto recorder = std::make_shared<IssueRecorder>();
    auto monitor = VideoNetworkMonitor::create({std::chrono::milliseconds(20), kWindow, [&now] { return now.load(); }});
    monitor->setMediaIssueListener([recorder](bool a, QualityIssueType t, const std::string& m) { (*recorder)(a, t, m); });
    for (const int loss : {0, 20, 40}) {
        monitor->addDownlinkSample(9, 300, loss);
    }
    // The problem must have been reported before the transport changes, or there would be no end
    // to report.
    ASSERT_TRUE(recorder->waitFor(1));
    // The clock stands still, so the samples cannot age out: the second message can come from the
    // transport change alone.
    monitor->onMediaTransportTypeChanged();
    ASSERT_TRUE(recorder->waitFor(2));
    EXPECT_EQ(recorder->messages(),
              (std::vector<std::string>{"on: Network problems have been detected.", "off: Network is back to normal."}));
}

}  // namespace
}  // namespace tlv::media::video
