// Scope connections and their communicators against the local media service over TLS.
// The media links come from test transports until the real media transport exists.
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

// One engine client of the scope, connecting on its own task processor.
struct Client {
    explicit Client(comm::StdStreamerCommunicator::StreamFactory streams)
    {
        transports.prepare = comeUpAtOnce;
        ScopeConnectionParts parts;
        parts.communicatorFactory = [streams](std::shared_ptr<utils::TaskProcessor> scopeProcessor) {
            return std::make_shared<comm::StdStreamerCommunicator>(std::move(scopeProcessor), streams);
        };
        parts.transportFactory = transports.factory();
        parts.statsPublisherFactory = [](std::shared_ptr<utils::TaskProcessor>) {
            return std::make_shared<RecordingStatsPublisher>();
        };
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

}  // namespace
}  // namespace tlv::logic::test
