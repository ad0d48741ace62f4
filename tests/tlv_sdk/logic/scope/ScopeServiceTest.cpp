// Scope connections and their communicators against the local media service over TLS.
// The media links come from test transports, or from the real media transport where the test
// says so.
#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/logic/manager/ManagerTestDoubles.h"
#include "tests/tlv_sdk/logic/scope/ScopeTestDoubles.h"
#include "tests/tlv_sdk/media/control/RecordingMediaController.h"
#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tests/tlv_sdk/support/ErrorCode.h"

#include "tlv_sdk/src/client/core/comm/ClientManagementStream.h"
#include "tlv_sdk/src/client/core/comm/StdStreamerCommunicator.h"
#include "tlv_sdk/src/client/core/logic/manager/ScopeConnectionsManager.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeConnectionFactory.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <sstream>

namespace tlv::logic::test {
namespace {

using ::tlv::test::codeOf;

using namespace std::chrono_literals;

const std::string kScope = "room-32";

// Generous: the service's answer may take seconds on a busy machine.
constexpr int kConnectionTimeoutMs = 20000;

class ScopeServiceTest : public comm::LoopbackLinkTest {
public:
    using LoopbackLinkTest::service;

    comm::StdStreamerCommunicator::StreamFactory streamFactory(std::chrono::milliseconds connectLimit = 15s)
    {
        comm::ManagementLinkSettings settings;
        settings.tls.trustedAuthorityPem = comm::readFile(authority.caCertificatePath());
        settings.connectLimit = connectLimit;
        return [settings]() { return std::make_shared<comm::ClientManagementStream>(settings); };
    }

    ConnectionDescription description(std::int64_t userId, std::int64_t appId = ::LocalMediaService::kAppId,
                                      std::int64_t expiresIn = 600, const std::string &secret = {})
    {
        ConnectionDescription made;
        made.scopeId = kScope;
        made.authDetails.appId = appId;
        made.authDetails.userId = userId;
        made.authDetails.expires = std::time(nullptr) + expiresIn;
        made.authDetails.salt = "salt-" + std::to_string(userId);
        made.authDetails.signature = signCallCredentials(secret.empty() ? service.secret() : secret, appId, kScope,
                                                         userId, made.authDetails.expires, made.authDetails.salt);
        made.streamerHost = "localhost";
        made.streamerPort = service.port();
        made.connectionTimeout = kConnectionTimeoutMs;
        return made;
    }

    std::shared_ptr<utils::TaskProcessor> processor = std::make_shared<utils::TaskProcessor>("test scope");
};

TEST_F(ScopeServiceTest, CommunicatorSignInOutcomes)
{
    SilentServer silent;
    struct Case {
        const char *name;
        std::function<ConnectionDescription(ScopeServiceTest &)> describe;
        std::function<void(ScopeServiceTest &)> arrange;
        std::uint16_t port;  // 0: the service
        int code;
    };
    const Case cases[] = {
        {"accepted", [](ScopeServiceTest &t) { return t.description(1); }, nullptr, 0, 0},
        {"bad signature", [](ScopeServiceTest &t) { return t.description(2, LocalMediaService::kAppId, 600, "x"); },
         nullptr, 0, 2003},
        {"expired", [](ScopeServiceTest &t) { return t.description(3, LocalMediaService::kAppId, -1); }, nullptr, 0,
         2003},
        {"unknown application", [](ScopeServiceTest &t) { return t.description(4, 99); }, nullptr, 0, 2003},
        {"no link", [](ScopeServiceTest &t) { return t.description(5); }, nullptr, silent.port(), 2002},
        {"no reply",
         [](ScopeServiceTest &t) {
             ConnectionDescription made = t.description(6);
             made.connectionTimeout = 300;
             return made;
         },
         [](ScopeServiceTest &t) { ASSERT_GT(t.service.command(R"({"op": "set", "answerAuth": false})"), 0); }, 0,
         2004},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arrange)
            c.arrange(*this);
        // Only the silent server needs a short link limit to lapse; the service's own handshake
        // gets the usual one, as a loaded machine may need more than half a second for it.
        auto communicator =
            std::make_shared<comm::StdStreamerCommunicator>(processor, c.port ? streamFactory(500ms) : streamFactory());
        communicator->setTlsIdentity(std::make_shared<netio::TlsIdentity>());
        comm::AuthResult result;
        EXPECT_EQ(codeOf([&]() { result = communicator->connect(c.describe(*this), {"localhost", c.port ? c.port : service.port()}); }),
                  c.code);
        if (c.code == 0) {
            EXPECT_NE(result.ssrcs[0], 0u);
            EXPECT_NE(result.audioLink.endpoint.port(), 0);
            EXPECT_FALSE(result.videoLink.iceCredentials.remotePassword.empty());
            EXPECT_EQ(result.audioLink.remoteFingerprint.rfind("sha-256 ", 0), 0u);
        }
        communicator->disconnect();
    }
}

enum class MediaLinks { Test, Real };

// One engine client of the scope, connecting on its own task processor: a standard connection
// over recording media when given a media controller, else one with fake channels.
struct Client {
    // Without a publisher factory the connection publishes its statistics for real.
    explicit Client(comm::StdStreamerCommunicator::StreamFactory streams,
                    ScopeConnectionParts::StatsPublisherFactory publishers = recordingPublishers(),
                    std::shared_ptr<media::MediaController> media = nullptr,
                    MediaLinks links = MediaLinks::Test)
    {
        transports.prepare = comeUpAtOnce;
        ScopeConnectionParts parts;
        parts.communicatorFactory = [streams](std::shared_ptr<utils::TaskProcessor> scopeProcessor) {
            return std::make_shared<comm::StdStreamerCommunicator>(std::move(scopeProcessor), streams);
        };
        // Left empty, the connection makes its own media transports.
        if (links == MediaLinks::Test)
            parts.transportFactory = transports.factory();
        parts.statsPublisherFactory = std::move(publishers);
        if (media) {
            connection = std::dynamic_pointer_cast<BaseScopeConnection>(
                createScopeConnectionFactory(std::move(parts))->createScopeConnection(std::move(media), processor));
        } else {
            fakeMedia = std::make_shared<TestScopeConnection>(processor, std::move(parts));
            connection = fakeMedia;
        }
        connection->setEventsListener(listener);
        connection->setTlsIdentity(std::make_shared<netio::TlsIdentity>());
    }
    ~Client()
    {
        run([this]() { connection->disconnect(); });
        connection.reset();
        fakeMedia.reset();
        processor->stop(false);
    }

    static ScopeConnectionParts::StatsPublisherFactory recordingPublishers()
    {
        return [](std::shared_ptr<utils::TaskProcessor>) { return std::make_shared<RecordingStatsPublisher>(); };
    }

    // Runs `call` on the scope's task processor; the code it throws, 0 when it returns.
    int run(std::function<void()> call)
    {
        std::promise<int> result;
        processor->post([&]() { result.set_value(codeOf(call)); });
        return result.get_future().get();
    }

    // Read on the processor, which writes it when the service ends the session.
    bool connected()
    {
        bool value = false;
        run([&]() { value = connection->isConnected(); });
        return value;
    }

    int connect(const ConnectionDescription &description)
    {
        return run([&]() { connection->connect(description, {"localhost", description.streamerPort}); });
    }

    TestTransports transports;
    std::shared_ptr<RecordingScopeListener> listener = std::make_shared<RecordingScopeListener>();
    std::shared_ptr<utils::TaskProcessor> processor = std::make_shared<utils::TaskProcessor>("client scope");
    std::shared_ptr<BaseScopeConnection> connection;
    // The connection when it has fake channels.
    std::shared_ptr<TestScopeConnection> fakeMedia;
};

// After the service stopped: each client hears it once, as a lost connection, and is no longer connected.
void expectOneLostConnectionEach(std::initializer_list<Client *> clients)
{
    for (Client *client : clients) {
        EXPECT_TRUE(client->listener->waitFor("lost room-32 2006 Streamer dropped the connection"));
        drain(*client->processor);
        EXPECT_EQ(client->listener->count("lost "), 1);
        EXPECT_FALSE(client->connected());
    }
}

TEST_F(ScopeServiceTest, TwoClientsExchangeAMessageAndBothHearTheServiceEnd)
{
    Client first(streamFactory());
    Client second(streamFactory());
    ASSERT_EQ(first.connect(description(101)), 0);
    ASSERT_EQ(second.connect(description(102)), 0);
    EXPECT_TRUE(first.listener->waitFor("type room-32 video MEDIA_TRANSPORT_TYPE_UDP_RELAY"));
    EXPECT_TRUE(second.listener->waitFor("type room-32 video MEDIA_TRANSPORT_TYPE_UDP_RELAY"));

    // The media links were described from the service's answer.
    const comm::MediaEndpointDescription &audio = first.transports.made.at(0)->server;
    EXPECT_NE(audio.endpoint.port(), 0);
    EXPECT_FALSE(audio.iceCredentials.remoteUserFragment.empty());

    first.processor->post([&first]() { first.connection->sendMessage("hello from 101", std::int64_t{102}); });
    EXPECT_TRUE(second.listener->waitFor("message room-32 101 hello from 101"));
    second.processor->post([&second]() { second.connection->sendMessage("hello everybody", std::nullopt); });
    EXPECT_TRUE(first.listener->waitFor("message room-32 102 hello everybody"));

    service.stop();
    expectOneLostConnectionEach({&first, &second});
}

// A second client joins, publishes its camera and leaves: the first attaches and detaches its
// media and tells its listener, in that order, with the SSRCs the service gave the second.
TEST_F(ScopeServiceTest, RemoteUserJoiningPublishingAndLeavingReachesTheListenerInOrder)
{
    auto firstMedia = std::make_shared<media::test::RecordingMediaController>();
    auto secondMedia = std::make_shared<media::test::RecordingMediaController>();
    Client first(streamFactory(), Client::recordingPublishers(), firstMedia);
    Client second(streamFactory(), Client::recordingPublishers(), secondMedia);
    ASSERT_EQ(first.connect(description(301)), 0);
    ASSERT_EQ(second.connect(description(302)), 0);
    ASSERT_TRUE(first.listener->waitFor("user room-32 joined 302"));
    EXPECT_TRUE(second.listener->waitFor("user room-32 joined 301"));

    ASSERT_EQ(second.run([&second]() { second.connection->publish("video", {}); }), 0);
    ASSERT_TRUE(first.listener->waitFor("video-stream room-32 302"));
    ASSERT_EQ(second.run([&second]() { second.connection->disconnect(); }), 0);
    ASSERT_TRUE(first.listener->waitFor("user room-32 left 302"));

    const auto users = [](Client &client) {
        std::vector<std::string> calls;
        for (const std::string &call : client.listener->calls()) {
            if (call.rfind("user ", 0) == 0 || call.find("-stream ") != std::string::npos)
                calls.push_back(call);
        }
        return calls;
    };
    EXPECT_EQ(users(first), (std::vector<std::string>{"user room-32 joined 302 a=0 v=0 s=0 video= screen=",
                                                      "video-stream room-32 302 a=0 v=1 s=0 video=sink-1 screen=",
                                                      "user room-32 left 302 a=0 v=0 s=0 video= screen="}));

    // The second's SSRCs as its own channels were made with them.
    const std::vector<std::string> made = secondMedia->journal->callsStartingWith({"controller.createVideoChannel "});
    ASSERT_EQ(made.size(), 1u);
    std::istringstream ssrcs(made[0].substr(std::string("controller.createVideoChannel ").size()));
    std::string camera0, camera1;
    ssrcs >> camera0 >> camera1;
    EXPECT_EQ(firstMedia->journal->callsStartingWith({"video.", "controller.createVideoSink"}),
              (std::vector<std::string>{"video.addReceiver 302", "controller.createVideoSink sink-1",
                                        "video.addParticipant " + camera0 + " " + camera1 + " user=302 sink-1",
                                        "video.removeParticipant " + camera0 + " " + camera1,
                                        "video.removeReceiver 302"}));
}

TEST_F(ScopeServiceTest, TwoClientsBringUpBothRealMediaLinksAndHearTheServiceEnd)
{
    Client first(streamFactory(), Client::recordingPublishers(), nullptr, MediaLinks::Real);
    Client second(streamFactory(), Client::recordingPublishers(), nullptr, MediaLinks::Real);
    // connect returns only once both media links are up.
    ASSERT_EQ(first.connect(description(111)), 0);
    ASSERT_EQ(second.connect(description(112)), 0);
    for (Client *client : {&first, &second}) {
        EXPECT_TRUE(client->listener->waitFor("type room-32 audio MEDIA_TRANSPORT_TYPE_UDP_RELAY"));
        EXPECT_TRUE(client->listener->waitFor("type room-32 video MEDIA_TRANSPORT_TYPE_UDP_RELAY"));
    }
    // The service finishes its side of a handshake first; a command's answer shows it has printed up to now.
    ASSERT_GT(service.command(R"({"op": "set"})"), 0);
    for (const char *line : {"dtls user=111 link=0 ok", "dtls user=111 link=1 ok", "dtls user=112 link=0 ok",
                             "dtls user=112 link=1 ok"})
        EXPECT_TRUE(service.output().contains(QString::fromLatin1(line))) << line;

    first.processor->post([&first]() { first.connection->sendMessage("over real links", std::int64_t{112}); });
    EXPECT_TRUE(second.listener->waitFor("message room-32 111 over real links"));

    service.stop();
    expectOneLostConnectionEach({&first, &second});
}

// What the service reported of the statistics events from one user: per medium the events
// and their downlink records, and the first downlink record of the last video event.
struct ReportedStats {
    int events[2] = {0, 0};
    int downlinks[2] = {0, 0};
    QString lastVideoFirst;
};

ReportedStats reportedStats(const QString &output, std::int64_t userId)
{
    ReportedStats stats;
    const QString prefix = QString("stats user=%1 ").arg(userId);
    for (const QString &line : output.split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        const bool video = line.contains("media=video");
        for (const QString &field : line.split(' ')) {
            if (field.startsWith("downlink="))
                stats.downlinks[video] += field.mid(9).toInt();
            if (video && field.startsWith("first="))
                stats.lastVideoFirst = field.mid(6);
        }
        ++stats.events[video];
    }
    return stats;
}

// Gives the client's scope `users` remote users (ids from 1), each with one audio and two
// video streams, and one audio and two video streams of its own.
void addRemoteUsersWithStats(Client &client, int users)
{
    auto audio = std::make_shared<FakeStatsChannel>();
    auto video = std::make_shared<FakeStatsChannel>();
    media::MediaStats uplink;
    uplink.ssrc = 5;
    audio->uplink = {uplink};
    video->uplink = {uplink, uplink};
    for (std::int64_t user = 1; user <= users; ++user) {
        media::MediaStats downlink;
        downlink.userId = user;
        downlink.ssrc = 1000 + user;
        downlink.direction = 1;
        downlink.timestamp = 1'700'000'000'400'000;
        downlink.width = 1280;
        downlink.height = 720;
        audio->downlink[user] = {downlink};
        video->downlink[user] = {downlink, downlink};
        client.fakeMedia->users.insert(user);
    }
    client.fakeMedia->audioStats = audio;
    client.fakeMedia->videoStats = video;
}

// Sixty remote users' statistics exceed one message of the management link: the streamer gets
// them over several events, every 5 s, and the scope keeps its link. The users' channels are
// fakes; the link and the service are real.
TEST_F(ScopeServiceTest, StatisticsOfSixtyRemoteUsersKeepTheLinkUp)
{
    constexpr int kUsers = 60;
    Client client(streamFactory(), nullptr);
    addRemoteUsersWithStats(client, kUsers);
    ASSERT_EQ(client.connect(description(201)), 0);

    // Two passes: the second shows that the first did not end the link.
    for (int pass = 1; pass <= 2; ++pass) {
        ReportedStats reported;
        while (reported.downlinks[1] < pass * 2 * kUsers) {
            ASSERT_TRUE(service.waitForLine("stats user=201 ")) << service.output().toStdString();
            reported = reportedStats(service.output(), 201);
            // Far more events than two passes need: video records are getting lost.
            ASSERT_LT(reported.events[0] + reported.events[1], 10 * pass) << service.output().toStdString();
        }
        EXPECT_EQ(reported.downlinks[0], pass * kUsers);
        EXPECT_EQ(reported.downlinks[1], pass * 2 * kUsers);
        EXPECT_GT(reported.events[1], reported.events[0]);
        EXPECT_TRUE(service.output().contains("stats user=201 media=audio transport=1 uplink=1 downlink=60 first=1:1001:1700000000"));
    }
    drain(*client.processor);
    EXPECT_EQ(client.listener->count("lost "), 0);
    EXPECT_TRUE(client.connected());
}

// Through the scope connections manager: a scope with sixty remote users publishes their
// statistics to the application and the streamer, an allowed-senders event too large for the
// management link is dropped, and the scope keeps its link all along.
TEST_F(ScopeServiceTest, ManagerKeepsAScopeWhoseEventsExceedTheLinkLimit)
{
    constexpr int kUsers = 60;
    Client client(streamFactory(), nullptr);
    addRemoteUsersWithStats(client, kUsers);
    auto dispatcher = std::make_shared<RecordingDispatcher>();
    auto manager = std::make_shared<ScopeConnectionsManager>(dispatcher, schedulerOf(client.processor));
    client.connection->setEventsListener(manager);
    client.connection->setTlsIdentity(manager->tlsIdentity());
    const ConnectionDescription described = description(203);
    ASSERT_EQ(client.connect(described), 0);

    std::set<std::int64_t> everybody;
    for (std::int64_t user = 1; user <= 3000; ++user)
        everybody.insert(user);
    ASSERT_EQ(client.run([&]() {
        manager->registerConnection(std::make_shared<FakeResolver>(described, std::make_shared<std::vector<std::string>>()),
                                    client.connection);
        manager->startMeasuringStatistics(kScope, 1);
        manager->setAllowedSenders(kScope, everybody, MEDIA_TYPE_VIDEO);
    }), 0);

    // A whole pass to the streamer, sent after the oversize event.
    ReportedStats reported;
    while (reported.downlinks[1] < 2 * kUsers) {
        ASSERT_TRUE(service.waitForLine("stats user=203 ")) << service.output().toStdString();
        reported = reportedStats(service.output(), 203);
    }
    EXPECT_EQ(client.run([&]() { manager->sendMessage(kScope, "still here", std::nullopt); }), 0);
    EXPECT_EQ(dispatcher->count("lost "), 0);
    // At least one pass to the application: the own three streams and three of each user.
    EXPECT_GE(dispatcher->count("stats room-32 "), 3 + 3 * kUsers);
    EXPECT_TRUE(client.connected());
}

// The streamer asks for a prompt reconnection: the manager signs the scope in again at the same
// streamer, and the application hears of the loss and of the return. A user replaced by another
// sign-in with the same id is dropped for good.
TEST_F(ScopeServiceTest, ManagerReconnectsWhenTheStreamerAsksAndDropsAReplacedUser)
{
    Client client(streamFactory());
    auto dispatcher = std::make_shared<RecordingDispatcher>();
    // The smallest delays: 0 ms for a prompt reconnection.
    auto manager =
        std::make_shared<ScopeConnectionsManager>(dispatcher, schedulerOf(client.processor), []() { return 0u; });
    client.connection->setEventsListener(manager);
    client.connection->setTlsIdentity(manager->tlsIdentity());
    const ConnectionDescription described = description(204);
    ASSERT_EQ(client.connect(described), 0);
    auto resolutions = std::make_shared<std::vector<std::string>>();
    ASSERT_EQ(client.run([&]() {
        manager->registerConnection(std::make_shared<FakeResolver>(described, resolutions), client.connection);
    }), 0);
    const auto serverError = [](int code, const std::string &text) {
        return R"({"op": "send", "user": 204, "message": "type: USER_EVENT userEvent { type: SERVER_ERROR errCode: )" +
               std::to_string(code) + R"( errMessage: \")" + text + R"(\" }"})";
    };
    const auto lossesAndReturns = [&dispatcher]() {
        std::vector<std::string> events;
        for (const std::string &event : dispatcher->events())
            if (event.rfind("type ", 0) != 0)
                events.push_back(event);
        return events;
    };

    ASSERT_GT(service.command(QString::fromStdString(serverError(6010, "Reconnect now"))), 0);
    ASSERT_TRUE(dispatcher->waitFor("reconnected room-32"));
    EXPECT_EQ(lossesAndReturns(), (std::vector<std::string>{"lost room-32 retry 6010 Reconnect now", "reconnected room-32"}));
    EXPECT_TRUE(resolutions->empty());
    EXPECT_EQ(client.run([&]() { manager->sendMessage(kScope, "back again", std::nullopt); }), 0);
    EXPECT_TRUE(client.connected());

    ASSERT_GT(service.command(QString::fromStdString(serverError(2015, "Replaced"))), 0);
    ASSERT_TRUE(dispatcher->waitFor("lost room-32 final 2015 Replaced"));
    bool present = true;
    EXPECT_EQ(client.run([&]() { present = manager->hasScope(kScope); }), 0);
    EXPECT_FALSE(present);
    EXPECT_FALSE(client.connected());
}

// An event too large for the management link is dropped; the link stays and carries the next.
TEST_F(ScopeServiceTest, OversizeMediaEventIsDroppedWithoutLosingTheLink)
{
    auto communicator = std::make_shared<comm::StdStreamerCommunicator>(processor, streamFactory());
    communicator->setTlsIdentity(std::make_shared<netio::TlsIdentity>());
    ASSERT_EQ(codeOf([&]() { communicator->connect(description(202), {"localhost", service.port()}); }), 0);

    comm::MediaEventInfo oversize;
    oversize.mediaType = MEDIA_TYPE_VIDEO;
    oversize.type = comm::MEDIA_EVENT_PUSH_STATS;
    oversize.videoDownlinkStats.resize(300, comm::VideoDownlinkStatsInfo{7, 1007, 1700000000});
    comm::MediaEventInfo small = oversize;
    small.videoDownlinkStats.resize(1);
    communicator->sendMediaEvent(oversize);
    communicator->sendMediaEvent(small);

    EXPECT_TRUE(service.waitForLine("stats user=202 media=video transport=0 uplink=0 downlink=1 first=7:1007:1700000000"))
        << service.output().toStdString();
    EXPECT_FALSE(service.output().contains("downlink=300"));
    drain(*processor);
    communicator->disconnect();
}

}  // namespace
}  // namespace tlv::logic::test
