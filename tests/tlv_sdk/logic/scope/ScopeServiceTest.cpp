// Scope connections and their communicators against the local media service over TLS.
// The media links come from test transports, or from the real media transport where the test
// says so.
#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/logic/scope/ScopeTestDoubles.h"
#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tests/tlv_sdk/support/ErrorCode.h"

#include "tlv_sdk/src/client/core/comm/ClientManagementStream.h"
#include "tlv_sdk/src/client/core/comm/StdStreamerCommunicator.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include <gtest/gtest.h>

#include <ctime>
#include <future>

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
        auto communicator = std::make_shared<comm::StdStreamerCommunicator>(processor, streamFactory(500ms));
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

// One engine client of the scope, connecting on its own task processor.
struct Client {
    // Without a publisher factory the connection publishes its statistics for real.
    explicit Client(comm::StdStreamerCommunicator::StreamFactory streams,
                    ScopeConnectionParts::StatsPublisherFactory publishers = recordingPublishers(),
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
        connection = std::make_shared<TestScopeConnection>(processor, std::move(parts));
        connection->setEventsListener(listener);
        connection->setTlsIdentity(std::make_shared<netio::TlsIdentity>());
    }
    ~Client()
    {
        std::promise<void> done;
        processor->post([this, &done]() {
            connection->disconnect();
            done.set_value();
        });
        done.get_future().wait();
        connection.reset();
        processor->stop(false);
    }

    static ScopeConnectionParts::StatsPublisherFactory recordingPublishers()
    {
        return [](std::shared_ptr<utils::TaskProcessor>) { return std::make_shared<RecordingStatsPublisher>(); };
    }

    int connect(const ConnectionDescription &description)
    {
        std::promise<int> result;
        processor->post([&]() {
            result.set_value(codeOf([&]() { connection->connect(description, {"localhost", description.streamerPort}); }));
        });
        return result.get_future().get();
    }

    TestTransports transports;
    std::shared_ptr<RecordingScopeListener> listener = std::make_shared<RecordingScopeListener>();
    std::shared_ptr<utils::TaskProcessor> processor = std::make_shared<utils::TaskProcessor>("client scope");
    std::shared_ptr<TestScopeConnection> connection;
};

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
    for (Client *client : {&first, &second}) {
        EXPECT_TRUE(client->listener->waitFor("lost room-32 2006 Streamer dropped the connection"));
        drain(*client->processor);
        EXPECT_EQ(client->listener->count("lost "), 1);
        EXPECT_FALSE(client->connection->isConnected());
    }
}

TEST_F(ScopeServiceTest, TwoClientsBringUpBothRealMediaLinksAndHearTheServiceEnd)
{
    Client first(streamFactory(), Client::recordingPublishers(), MediaLinks::Real);
    Client second(streamFactory(), Client::recordingPublishers(), MediaLinks::Real);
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
    for (Client *client : {&first, &second}) {
        EXPECT_TRUE(client->listener->waitFor("lost room-32 2006 Streamer dropped the connection"));
        drain(*client->processor);
        EXPECT_EQ(client->listener->count("lost "), 1);
        EXPECT_FALSE(client->connection->isConnected());
    }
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

// Sixty remote users' statistics exceed one message of the management link: the streamer gets
// them over several events, every 5 s, and the scope keeps its link. The users' channels are
// fakes; the link and the service are real.
TEST_F(ScopeServiceTest, StatisticsOfSixtyRemoteUsersKeepTheLinkUp)
{
    constexpr int kUsers = 60;
    Client client(streamFactory(), nullptr);
    auto audio = std::make_shared<FakeStatsChannel>();
    auto video = std::make_shared<FakeStatsChannel>();
    media::MediaStats uplink;
    uplink.ssrc = 5;
    audio->uplink = {uplink};
    video->uplink = {uplink, uplink};
    for (std::int64_t user = 1; user <= kUsers; ++user) {
        media::MediaStats downlink;
        downlink.userId = user;
        downlink.ssrc = 1000 + user;
        downlink.direction = 1;
        downlink.timestamp = 1'700'000'000'400'000;
        downlink.width = 1280;
        downlink.height = 720;
        audio->downlink[user] = {downlink};
        video->downlink[user] = {downlink, downlink};
        client.connection->users.insert(user);
    }
    client.connection->audioStats = audio;
    client.connection->videoStats = video;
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
    EXPECT_TRUE(client.connection->isConnected());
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
