/*
 * Drives a SpeechActivityMonitor by hand-moved time: the tests advance a ManualScheduler and look
 * at what reached the listener. Levels and speaker flags start in the fake speech channel, are
 * read through the fake connection, and arrive as one report per 300 ms pass. The fixture holds
 * the strong references to channel, listener and connection, so a test ends one of those lifetimes
 * by resetting a member. The number of pending delays shows how many chains of passes are alive,
 * which report counts alone would not prove.
 */
#include "tests/tlv_sdk/logic/scope/ManualScheduler.h"
#include "tests/tlv_sdk/logic/scope/ScopeTestDoubles.h"

#include "tlv_sdk/src/client/core/logic/scope/SpeechActivityMonitor.h"

#include <gtest/gtest.h>

#include <functional>

namespace tlv::logic::test {
namespace {

// The base class ignores speech reports; this one keeps them, with scopes[i] belonging to
// reports[i].
class SpeechListener : public RecordingScopeListener {
public:
    void onSpeechActivity(const std::string &scopeId, const media::ScopeSpeechInfo &speech) override
    {
        scopes.push_back(scopeId);
        reports.push_back(speech);
        // Runs after the report is stored, so a callback that stops the monitor still leaves that
        // report counted.
        if (onReport)
            onReport();
    }

    std::vector<std::string> scopes;
    std::vector<media::ScopeSpeechInfo> reports;
    std::function<void()> onReport;
};

class SpeechActivityMonitorTest : public ::testing::Test {
protected:
    SpeechActivityMonitorTest()
    {
        media->speech = speech;
        // The media keeps only a weak pointer, so resetting the fixture's listener really destroys
        // it.
        media->listener = listener;
        monitor->setConnection(media);
    }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeSpeechChannel> speech = std::make_shared<FakeSpeechChannel>();
    std::shared_ptr<SpeechListener> listener = std::make_shared<SpeechListener>();
    std::shared_ptr<FakeScopeMedia> media = std::make_shared<FakeScopeMedia>();
    std::shared_ptr<SpeechActivityMonitor> monitor = std::make_shared<SpeechActivityMonitor>(scheduler);
};

TEST_F(SpeechActivityMonitorTest, WithoutRemoteUsersReportsOnlyTheLocalUserEvery300Ms)
{
    // The local user is reported under the id -1, with no entry needed in the media's users.
    speech->levels[-1] = {7, true};
    monitor->start();
    EXPECT_TRUE(speech->measuring);

    scheduler->advance(299);
    EXPECT_TRUE(listener->reports.empty());
    scheduler->advance(1);
    ASSERT_EQ(listener->reports.size(), 1u);
    EXPECT_EQ(listener->scopes[0], "scope-1");
    EXPECT_EQ(listener->reports[0], (media::ScopeSpeechInfo{{{-1, 7}}, {-1}}));

    // Passes at 600, 900 and 1200 ms join the first one, which makes 4.
    scheduler->advance(900);
    EXPECT_EQ(listener->reports.size(), 4u);
}

TEST_F(SpeechActivityMonitorTest, ReportsEveryRemoteUserWithTheChannelsSpeakerFlags)
{
    media->users = {42, 7, 1000};
    // The flag alone makes a speaker, not the level: user -1 has level 3 but no flag, so it is
    // missing from the expected speakers {7, 1000}.
    speech->levels = {{-1, {3, false}}, {7, {55, true}}, {42, {0, false}}, {1000, {90, true}}};
    monitor->start();
    scheduler->advance(300);

    ASSERT_EQ(listener->reports.size(), 1u);
    const media::ScopeSpeechInfo expected{{{-1, 3}, {7, 55}, {42, 0}, {1000, 90}}, {7, 1000}};
    EXPECT_EQ(listener->reports[0], expected);
}

TEST_F(SpeechActivityMonitorTest, TwoStartsRunOneChain)
{
    monitor->start();
    monitor->start();
    scheduler->advance(3000);
    // 3000 ms hold 10 passes of 300 ms; a second chain would bring 20 reports.
    EXPECT_EQ(listener->reports.size(), 10u);
    EXPECT_EQ(scheduler->pendingDelays().size(), 1u);
}

TEST_F(SpeechActivityMonitorTest, StoppedMonitorReportsNothingMore)
{
    monitor->start();
    scheduler->advance(300);
    monitor->stop();
    EXPECT_FALSE(speech->measuring);
    scheduler->advance(3000);
    EXPECT_EQ(listener->reports.size(), 1u);
    EXPECT_TRUE(scheduler->pendingDelays().empty());
}

// The listener answers a report by stopping, or by stopping and starting again.
TEST_F(SpeechActivityMonitorTest, StopOrRestartFromTheListenerLeavesAtMostOneChain)
{
    struct Case {
        const char *name;
        bool restart;
        std::size_t reportsIn3s;
    };
    for (const Case &c : {Case{"stop", false, 1u}, Case{"restart", true, 10u}}) {
        SCOPED_TRACE(c.name);
        // These hide the fixture's scheduler and monitor, so no pending pass leaks from one case
        // into the next. Media and listener are shared, hence the clearing of the reports.
        auto scheduler = std::make_shared<ManualScheduler>();
        auto monitor = std::make_shared<SpeechActivityMonitor>(scheduler);
        monitor->setConnection(media);
        listener->reports.clear();
        bool first = true;
        listener->onReport = [&] {
            if (!first)
                return;
            first = false;
            monitor->stop();
            if (c.restart)
                monitor->start();
        };
        monitor->start();
        scheduler->advance(3000);
        // A restart inside the report at 300 ms gives further passes at 600 to 3000 ms, 10 in all.
        // If the interrupted pass also scheduled its successor, two chains would run from then on.
        EXPECT_EQ(listener->reports.size(), c.reportsIn3s);
        EXPECT_EQ(scheduler->pendingDelays().size(), c.restart ? 1u : 0u);
        // The callback refers to locals of this iteration, and the listener outlives them.
        listener->onReport = nullptr;
    }
}

TEST_F(SpeechActivityMonitorTest, ChainEndsQuietlyOnceTheListenerIsGone)
{
    monitor->start();
    listener.reset();
    scheduler->advance(3000);
    EXPECT_TRUE(scheduler->pendingDelays().empty());
    // Started again later, it runs again.
    auto next = std::make_shared<SpeechListener>();
    media->listener = next;
    // There was no stop in between, so a chain that ended by itself must not leave the monitor
    // believing it still runs.
    monitor->start();
    scheduler->advance(300);
    EXPECT_EQ(next->reports.size(), 1u);
}

// The connection owns its monitor; a monitor outliving it reports nothing.
TEST_F(SpeechActivityMonitorTest, ChainEndsOnceTheConnectionIsGone)
{
    monitor->start();
    // The listener stays alive here, so the missing reports can only come from the lost
    // connection. This also requires that the monitor does not keep the connection alive.
    media.reset();
    scheduler->advance(3000);
    EXPECT_TRUE(listener->reports.empty());
    EXPECT_TRUE(scheduler->pendingDelays().empty());
}

TEST_F(SpeechActivityMonitorTest, DestroyedMonitorStopsMeasuring)
{
    monitor->start();
    // No stop comes first: destruction itself has to switch measuring off, and time moving on
    // afterwards must not bring a report.
    monitor.reset();
    EXPECT_FALSE(speech->measuring);
    scheduler->advance(3000);
    EXPECT_TRUE(listener->reports.empty());
}

}  // namespace
}  // namespace tlv::logic::test
