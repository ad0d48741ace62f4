/*
 * Checks how StdMediaStatsPublisher carries stream records from the audio and video channels to
 * two receivers: the application's listener, which gets them one by one, and the streamer, which
 * gets them converted and grouped into media events. Both can run on timers of their own, moved
 * here by a ManualScheduler, or be pushed directly. Records are told apart by their ssrc, so
 * comparing ssrc lists checks content and order together. The fixture owns the connection,
 * communicator and listener, and the last test releases some of them to see the passes cope.
 */
#include "tests/tlv_sdk/logic/scope/ManualScheduler.h"
#include "tests/tlv_sdk/logic/scope/ScopeTestDoubles.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include "tlv_sdk/src/client/core/comm/ManagementFrames.h"
#include "tlv_sdk/src/client/core/comm/OutgoingMessages.h"
#include "tlv_sdk/src/client/core/logic/scope/StdMediaStatsPublisher.h"

#include <gtest/gtest.h>

namespace tlv::logic::test {
namespace {

// Keeps the stats the base class ignores, in order of arrival, and checks that each comes under
// the fake media's default scope id.
class StatsListener : public RecordingScopeListener {
public:
    void onMediaStats(const std::string &scopeId, const media::MediaStats &stats) override
    {
        EXPECT_EQ(scopeId, "scope-1");
        received.push_back(stats);
    }

    std::vector<media::MediaStats> received;
};

// A record recognisable by its ssrc; direction 1 unless it is an uplink record.
media::MediaStats stream(std::int64_t ssrc, std::int64_t userId = 0, int direction = 1)
{
    media::MediaStats stats;
    stats.ssrc = ssrc;
    stats.userId = userId;
    stats.direction = direction;
    return stats;
}

// Keeps the order of the records, as the tests compare sequences and not just sets.
std::vector<std::int64_t> ssrcsOf(const std::vector<media::MediaStats> &records)
{
    std::vector<std::int64_t> ssrcs;
    for (const auto &record : records)
        ssrcs.push_back(record.ssrc);
    return ssrcs;
}

class StdMediaStatsPublisherTest : public ::testing::Test {
protected:
    StdMediaStatsPublisherTest()
    {
        // One audio and two video uplink records: with no remote users, a full pass brings the
        // listener 3 records. Direction 0 marks uplink.
        audio->uplink = {stream(1, 0, 0)};
        video->uplink = {stream(2, 0, 0), stream(3, 0, 0)};
        media->audio = audio;
        media->video = video;
        media->listener = listener;
        publisher->setConnection(media);
        publisher->setCommunicator(communicator);
    }

    // Gives the user one downlink record per medium, with ssrc userId * 10 + 1 for audio and + 2
    // for video: user 4 gets 41 and 42.
    void addUser(std::int64_t userId)
    {
        // The set hands out ids in ascending order, whatever the order of the addUser calls.
        media->users.insert(userId);
        audio->downlink[userId] = {stream(userId * 10 + 1, userId)};
        video->downlink[userId] = {stream(userId * 10 + 2, userId)};
    }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeStatsChannel> audio = std::make_shared<FakeStatsChannel>();
    std::shared_ptr<FakeStatsChannel> video = std::make_shared<FakeStatsChannel>();
    std::shared_ptr<StatsListener> listener = std::make_shared<StatsListener>();
    std::shared_ptr<FakeScopeMedia> media = std::make_shared<FakeScopeMedia>();
    std::shared_ptr<FakeCommunicator> communicator = std::make_shared<FakeCommunicator>();
    std::shared_ptr<StdMediaStatsPublisher> publisher = std::make_shared<StdMediaStatsPublisher>(scheduler);
};

TEST_F(StdMediaStatsPublisherTest, ListenerGetsEveryRecordUplinkFirstThenUsersAscending)
{
    addUser(9);
    addUser(4);
    // Reaches the application although it is marked as uplink.
    video->downlink[9].push_back(stream(93, 9, 0));
    publisher->startListenerStats(1000);

    scheduler->advance(999);
    EXPECT_TRUE(listener->received.empty());
    scheduler->advance(1);
    // Audio comes completely before video: uplink 1, then users 4 and 9 with 41 and 91; then
    // uplink 2 and 3, followed by 42, 92 and 93.
    EXPECT_EQ(ssrcsOf(listener->received), (std::vector<std::int64_t>{1, 41, 91, 2, 3, 42, 92, 93}));

    scheduler->advance(2000);
    // Two more passes of 8 records each on top of the first 8.
    EXPECT_EQ(listener->received.size(), 24u);
}

TEST_F(StdMediaStatsPublisherTest, RestartedListenerTimerCancelsTheOldPass)
{
    publisher->startListenerStats(1000);
    scheduler->advance(500);
    // Restarted at 500 ms, the next pass is due at 3500 ms. The old one would have fired at 1000
    // ms, inside the quiet stretch checked next.
    publisher->startListenerStats(3000);
    scheduler->advance(2999);
    EXPECT_TRUE(listener->received.empty());
    scheduler->advance(1);
    EXPECT_EQ(listener->received.size(), 3u);
    // A single entry means that the first timer's chain is gone, and the new one waits its full
    // interval again.
    EXPECT_EQ(scheduler->pendingDelays(), (std::vector<std::uint64_t>{3000}));

    publisher->stopListenerStats();
    scheduler->advance(10000);
    EXPECT_EQ(listener->received.size(), 3u);
}

TEST_F(StdMediaStatsPublisherTest, StreamerGetsOneEventPerMediumWithItsTransportType)
{
    // The transport type is remembered per medium and sent as the event's value, so two different
    // types are used to reveal a mix-up.
    publisher->setTransportType(MEDIA_TYPE_AUDIO, MEDIA_TRANSPORT_TYPE_TCP_RELAY);
    publisher->setTransportType(MEDIA_TYPE_VIDEO, MEDIA_TRANSPORT_TYPE_UDP_P2P);
    publisher->startStreamerStats(5000);
    scheduler->advance(4999);
    EXPECT_TRUE(communicator->mediaEvents.empty());
    scheduler->advance(1);

    ASSERT_EQ(communicator->mediaEvents.size(), 2u);
    const comm::MediaEventInfo &audioEvent = communicator->mediaEvents[0];
    const comm::MediaEventInfo &videoEvent = communicator->mediaEvents[1];
    EXPECT_EQ(audioEvent.mediaType, MEDIA_TYPE_AUDIO);
    EXPECT_EQ(audioEvent.type, comm::MEDIA_EVENT_PUSH_STATS);
    EXPECT_EQ(audioEvent.eventValue, MEDIA_TRANSPORT_TYPE_TCP_RELAY);
    EXPECT_EQ(audioEvent.audioUplinkStats.size(), 1u);
    // No remote users were added, so only the uplink lists have content.
    EXPECT_TRUE(audioEvent.audioDownlinkStats.empty());
    EXPECT_EQ(videoEvent.mediaType, MEDIA_TYPE_VIDEO);
    EXPECT_EQ(videoEvent.eventValue, MEDIA_TRANSPORT_TYPE_UDP_P2P);
    EXPECT_EQ(videoEvent.videoUplinkStats.size(), 2u);
    EXPECT_TRUE(videoEvent.videoDownlinkStats.empty());

    scheduler->advance(5000);
    EXPECT_EQ(communicator->mediaEvents.size(), 4u);
}

TEST_F(StdMediaStatsPublisherTest, StreamerGetsOnlyDownlinkRecordsOfRemoteUsers)
{
    addUser(5);
    // Marked as uplink although it sits in a user's downlink list. The streamer must not get it,
    // while the listener does get such a record, as 93 shows in the first test.
    video->downlink[5].push_back(stream(53, 5, 0));
    publisher->pushStatsToStreamer();

    ASSERT_EQ(communicator->mediaEvents.size(), 2u);
    const auto &downlink = communicator->mediaEvents[1].videoDownlinkStats;
    ASSERT_EQ(downlink.size(), 1u);
    EXPECT_EQ(downlink[0].ssrc, 52u);
    EXPECT_EQ(downlink[0].userId, 5);
    EXPECT_EQ(communicator->mediaEvents[0].audioDownlinkStats.size(), 1u);
}

// Bytes per second become kilobits per second and microseconds become seconds, both rounded to the
// nearest: 62 * 8 = 496 bits gives 0, 63 * 8 = 504 gives 1.
TEST_F(StdMediaStatsPublisherTest, RecordsCarryTheStreamersUnits)
{
    struct Case {
        const char *name;
        std::int32_t netBps;
        std::int64_t timestampMicros;
        std::uint32_t kbps;
        std::uint32_t seconds;
    };
    const Case cases[] = {
        {"62 B/s rounds down", 62, 0, 0, 0},
        {"63 B/s rounds up", 63, 0, 1, 0},
        {"just short of 1.5 s", 0, 1499999, 0, 1},
        {"exactly 1.5 s", 0, 1500000, 0, 2},
        {"1 MB/s", 1000000, 1700000000000000, 8000, 1700000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The communicator collects events across cases; without this the second case would find 4
        // instead of 2.
        communicator->mediaEvents.clear();
        // Wider than 32 bits on purpose: the streamer's record keeps the low 32 bits, which are 7.
        media::MediaStats stats = stream(0x1'0000'0007, 0, 0);
        stats.netBps = c.netBps;
        stats.timestamp = c.timestampMicros;
        audio->uplink = {stats};
        video->uplink = {stats};
        publisher->pushStatsToStreamer();

        ASSERT_EQ(communicator->mediaEvents.size(), 2u);
        const auto &audioRecord = communicator->mediaEvents[0].audioUplinkStats.at(0);
        const auto &videoRecord = communicator->mediaEvents[1].videoUplinkStats.at(0);
        EXPECT_EQ(audioRecord.ssrc, 7u);
        EXPECT_EQ(audioRecord.netKbps, c.kbps);
        EXPECT_EQ(audioRecord.timestamp, c.seconds);
        EXPECT_EQ(videoRecord.netKbps, c.kbps);
        EXPECT_EQ(videoRecord.timestamp, c.seconds);
    }
}

// Nearly every member has a value of its own, so two swapped members make the comparison of whole
// records fail.
TEST_F(StdMediaStatsPublisherTest, EveryMemberLandsInItsPlace)
{
    media::MediaStats s;
    s.userId = 77;
    s.ssrc = 1001;
    // Direction 1 is needed for the downlink lists to keep the record. The same record is also
    // used as uplink, where the direction does not filter it out.
    s.direction = 1;
    // Times are given in microseconds and expected in seconds, so this becomes 10, and timeA,
    // downlinkTime and timeB become 11, 26 and 27. The 1000 bytes per second below become 8 kbps.
    s.timestamp = 10'000'000;
    s.netBps = 1000;
    s.timeA = 11'000'000;
    s.fractionLoss = 12;
    s.rtt = 13;
    s.cumulativePacketLoss = 14;
    s.interarrivalJitter = 15;
    s.layer = 16;
    s.fps = 17;
    s.audioDelay = 18;
    s.width = 19;
    s.height = 20;
    s.avOffset = -21;
    s.totalKbps = 22;
    s.cpu = 23;
    s.totalCpu = 24;
    s.psnr = 25;
    s.downlinkTime = 26'000'000;
    s.timeB = 27'000'000;
    s.valueA = 28;
    s.valueB = 29;
    s.queueDelay = 30;
    s.valueC = 31;
    s.valueD = 32;
    media->users = {77};
    audio->uplink = {s};
    video->uplink = {s};
    audio->downlink[77] = {s};
    video->downlink[77] = {s};
    publisher->pushStatsToStreamer();
    ASSERT_EQ(communicator->mediaEvents.size(), 2u);

    // The expected records are filled by position, so the order of the numbers follows the member
    // order of each Info type. No member set above is 0, so a 0 here stands for a place that none
    // of them fills.
    const comm::AudioUplinkStatsInfo audioUp{1001, 10, 8, 13, 14, 12, 0, 11};
    const comm::AudioDownlinkStatsInfo audioDown{77, 1001, 10, 8, 14, 12, 18, 15, 11};
    const comm::VideoUplinkStatsInfo videoUp{1001, 10, 16, 8, 22, 23, 24, 17, 25, 13,
                                             14, 12, 30, 19, 20, 31, 15, 32, 11, 27};
    const comm::VideoDownlinkStatsInfo videoDown{77, 1001, 10, 16, 8, 17, 14, 12, 0, -21, 19, 20, 28, 29, 15, 11, 26};
    EXPECT_EQ(communicator->mediaEvents[0].audioUplinkStats, std::vector{audioUp});
    EXPECT_EQ(communicator->mediaEvents[0].audioDownlinkStats, std::vector{audioDown});
    EXPECT_EQ(communicator->mediaEvents[1].videoUplinkStats, std::vector{videoUp});
    EXPECT_EQ(communicator->mediaEvents[1].videoDownlinkStats, std::vector{videoDown});
}

// Sixty users' records do not fit one message of the management link.
TEST_F(StdMediaStatsPublisherTest, ManyUsersSpreadOverEventsWithinTheLinksLimit)
{
    for (std::int64_t user = 1; user <= 60; ++user) {
        addUser(user);
        video->downlink[user][0].timestamp = 1700000000000000;
        video->downlink[user][0].width = 1280;
        video->downlink[user][0].height = 720;
        // A second copy per user brings the video records to 120, against 60 for audio. Both
        // copies have the same ssrc.
        video->downlink[user].push_back(video->downlink[user][0]);
    }
    publisher->pushStatsToStreamer();

    std::vector<std::uint32_t> audioSsrcs, videoSsrcs;
    int videoEvents = 0;
    // Joins the records of all events in sending order, so a record lost, repeated or moved at a
    // split shows up in the checks after the loop.
    for (const comm::MediaEventInfo &event : communicator->mediaEvents) {
        // The limit applies to the encoded message, not to a number of records, so the event is
        // built into its message to be measured.
        EXPECT_LE(comm::mediaEventMessage(event).ByteSizeLong(), comm::kMaxManagementMessageSize);
        EXPECT_EQ(event.type, comm::MEDIA_EVENT_PUSH_STATS);
        for (const auto &record : event.audioDownlinkStats)
            audioSsrcs.push_back(record.ssrc);
        for (const auto &record : event.videoDownlinkStats)
            videoSsrcs.push_back(record.ssrc);
        videoEvents += event.mediaType == MEDIA_TYPE_VIDEO;
    }
    // With a single video event nothing would have been split and the size check would prove
    // little.
    EXPECT_GT(videoEvents, 1);
    ASSERT_EQ(audioSsrcs.size(), 60u);
    ASSERT_EQ(videoSsrcs.size(), 120u);
    for (std::uint32_t user = 1; user <= 60; ++user) {
        EXPECT_EQ(audioSsrcs[user - 1], user * 10 + 1);
        // Two records per user put user 3 at index 4, with ssrc 32; in the audio list the same
        // user is at index 2, with ssrc 31.
        EXPECT_EQ(videoSsrcs[2 * (user - 1)], user * 10 + 2);
    }
    // The uplink records lead the first event of their medium.
    EXPECT_EQ(communicator->mediaEvents.front().audioUplinkStats.size(), 1u);
}

TEST_F(StdMediaStatsPublisherTest, ChannelNotReadyEndsOnlyItsOwnPart)
{
    addUser(3);
    // Makes both the uplink and the downlink call of the audio channel throw with this code.
    audio->notReady = 1006;
    tlv::test::LogCapture log;
    publisher->pushStatsToListener();
    publisher->pushStatsToStreamer();

    // Video is still delivered in full: uplink 2 and 3, and 32 for user 3.
    EXPECT_EQ(ssrcsOf(listener->received), (std::vector<std::int64_t>{2, 3, 32}));
    // The failed medium sends no event at all, not an empty one.
    ASSERT_EQ(communicator->mediaEvents.size(), 1u);
    EXPECT_EQ(communicator->mediaEvents[0].mediaType, MEDIA_TYPE_VIDEO);
    // The error code follows the text directly, without a space, so the expected string has to end
    // the same way.
    EXPECT_TRUE(log.contains(logging::WARN,
                             "Trying to get stats, while channel hasn't been initialized or has been already "
                             "disposed1006"));
    EXPECT_TRUE(log.contains(logging::WARN,
                             "Trying to get stats, while video channel hasn't been initialized or has been already "
                             "disposed1006"));
}

TEST_F(StdMediaStatsPublisherTest, PassesAfterTheirPartnersAreGoneDoNothing)
{
    publisher->startListenerStats(1000);
    publisher->startStreamerStats(5000);
    tlv::test::LogCapture log;
    // Drops the last strong reference. The publisher was handed a shared pointer but must hold it
    // weakly, or the communicator would live on and no warning would appear.
    communicator.reset();
    scheduler->advance(5000);
    // Five listener passes of 3 records: the lost communicator affects only the streamer's timer.
    EXPECT_EQ(listener->received.size(), 15u);
    EXPECT_TRUE(log.contains(logging::WARN,
                             "Cannot push stats to streamer as the pointer to streamer communicator has expired"));

    // The next listener pass, at 6000 ms, is the first to find the connection gone.
    media.reset();
    scheduler->advance(1000);
    EXPECT_TRUE(log.contains(logging::WARN,
                             "Cannot push stats to JS as the reference to the scope connection expired"));

    // Destroying the publisher must leave none of its passes waiting in the scheduler.
    publisher.reset();
    EXPECT_TRUE(scheduler->pendingDelays().empty());
}

}  // namespace
}  // namespace tlv::logic::test
