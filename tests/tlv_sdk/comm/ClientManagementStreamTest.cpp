#include "tlv_sdk/src/client/core/comm/AuthExchange.h"
#include "tlv_sdk/src/client/core/comm/ClientManagementStream.h"
#include "tlv_sdk/src/client/core/comm/OutgoingMessages.h"
#include "tlv_sdk/src/common/StratelException.h"

#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tests/tlv_sdk/netio/TestSettings.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <mutex>

namespace tlv::comm {
namespace {

using ::tlv::test::codeOf;

using namespace std::chrono_literals;

constexpr unsigned kAuthTimeoutMs = 20000;
const std::string kScope = "room-29";

// Records what a link hands its owner, for waiting on it from the test thread.
struct LinkEvents {
    void attach(ClientManagementStream &link)
    {
        link.setMessageHandler([this](ServerMessage &message) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(message);
            changed.notify_all();
        });
        link.setCloseHandler([this]() {
            std::lock_guard<std::mutex> lock(mutex);
            ++closes;
            changed.notify_all();
        });
    }
    template <typename Predicate>
    bool waitFor(Predicate done, std::chrono::seconds limit = 30s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&]() { return done(*this); });
    }
    int snapshotCloses()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return closes;
    }
    std::vector<ServerMessage> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ServerMessage> messages;
    int closes = 0;
};

// The first received message of that user event type, or nullptr.
const ServerMessage *findUserEvent(const std::vector<ServerMessage> &messages, UserEvent::UserEventType type)
{
    for (const ServerMessage &message : messages) {
        if (message.type() == ServerMessage::USER_EVENT && message.userevent().type() == type)
            return &message;
    }
    return nullptr;
}

class ClientManagementStreamTest : public LoopbackLinkTest {
protected:
    ManagementLinkSettings linkSettings() const
    {
        ManagementLinkSettings settings;
        settings.tls.trustedAuthorityPem = readFile(authority.caCertificatePath());
        return settings;
    }

    ClientMessage authRequest(std::int64_t userId, std::int64_t appId = LocalMediaService::kAppId,
                              std::int64_t expiresIn = 600, const std::string &secret = {}) const
    {
        AuthRequestContents contents =
            signedContents(secret.empty() ? service.secret() : secret, kScope, userId, appId, expiresIn);
        contents.streamerPort = service.port();
        return buildAuthRequestMessage(contents);
    }

    // A link that is connected and signed in as userId.
    std::unique_ptr<ClientManagementStream> signedInLink(std::int64_t userId, LinkEvents &events,
                                                         ManagementLinkSettings settings)
    {
        auto link = std::make_unique<ClientManagementStream>(std::move(settings));
        events.attach(*link);
        link->connect("localhost", service.port());
        const AuthResponse response = checkAuthReply(link->authenticate(authRequest(userId), kAuthTimeoutMs));
        EXPECT_NE(response.audiossrc(), 0u);
        return link;
    }
};

TEST_F(ClientManagementStreamTest, SignsInWithTheServiceCredentials)
{
    ClientManagementStream link(linkSettings());
    link.connect("localhost", service.port());
    const AuthResponse response = checkAuthReply(link.authenticate(authRequest(7), kAuthTimeoutMs));
    EXPECT_EQ(response.result(), AuthResponse::AUTH_OK);
    EXPECT_EQ(response.videossrc(), response.audiossrc() + 1);
    EXPECT_EQ(response.fingerprint().rfind("sha-256 ", 0), 0u);
    EXPECT_TRUE(service.waitForLine(QStringLiteral("auth ok user=7 scope=room-29")));
    link.close();
}

struct Refusal {
    const char *name;
    std::int64_t appId;
    std::int64_t expiresIn;
    bool wrongSecret;
    int serviceCode;
};

void PrintTo(const Refusal &refusal, std::ostream *out) { *out << refusal.name; }

class RefusalTest : public ClientManagementStreamTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, ServiceRefusesWithItsCode)
{
    const Refusal &refusal = GetParam();
    ClientManagementStream link(linkSettings());
    link.connect("localhost", service.port());
    const ServerMessage reply = link.authenticate(
        authRequest(8, refusal.appId, refusal.expiresIn, refusal.wrongSecret ? "not the secret" : ""), kAuthTimeoutMs);
    EXPECT_EQ(reply.authresponse().result(), AuthResponse::AUTH_ERROR_1);
    EXPECT_EQ(reply.authresponse().errorcode(), refusal.serviceCode);
    EXPECT_EQ(codeOf([&]() { checkAuthReply(reply); }), error_code::kAuthenticationRejected);
    link.close();
}

INSTANTIATE_TEST_SUITE_P(Credentials, RefusalTest,
                         ::testing::Values(Refusal{"BadSignature", LocalMediaService::kAppId, 600, true, 6007},
                                           Refusal{"Expired", LocalMediaService::kAppId, -1, false, 6005},
                                           Refusal{"UnknownApplication", 99, 600, false, 6006}),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST_F(ClientManagementStreamTest, RefusedPortGives2001)
{
    ClientManagementStream link(linkSettings());
    EXPECT_EQ(codeOf([&]() { link.connect("127.0.0.1", freeLoopbackPort()); }), error_code::kStreamerUnreachable);
    link.close();
}

TEST_F(ClientManagementStreamTest, ServerThatNeverHandshakesGives2002AtTheConnectLimit)
{
    SilentServer silent;
    ManagementLinkSettings settings = linkSettings();
    settings.connectLimit = 500ms;
    ClientManagementStream link(settings);
    test::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(codeOf([&]() { link.connect("127.0.0.1", silent.port()); }), error_code::kManagementConnectTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms);
    EXPECT_TRUE(log.contains(logging::ERROR, "Timeout connecting to server management socket"));
    link.close();
}

TEST_F(ClientManagementStreamTest, UnansweredAuthenticationGives2004)
{
    ASSERT_GT(service.command(QStringLiteral("{\"op\": \"set\", \"answerAuth\": false}")), 0);
    ClientManagementStream link(linkSettings());
    link.connect("localhost", service.port());
    EXPECT_EQ(codeOf([&]() { link.authenticate(authRequest(9), 300); }), error_code::kNoAuthenticationResponse);
    link.close();
}

TEST_F(ClientManagementStreamTest, MessagesUpTo4046BytesAreSent)
{
    LinkEvents events;
    auto link = signedInLink(10, events, linkSettings());
    auto messageOfSize = [](std::size_t size) {
        ClientMessage message = textMessage(kScope, "", std::nullopt);
        std::string data;
        while (message.ByteSizeLong() < size) {
            data += 'x';
            message = textMessage(kScope, data, std::nullopt);
        }
        EXPECT_EQ(message.ByteSizeLong(), size);
        return message;
    };
    EXPECT_EQ(codeOf([&]() { link->sendMessage(messageOfSize(4046)); }), 0);
    test::LogCapture log;
    EXPECT_EQ(codeOf([&]() { link->sendMessage(messageOfSize(4047)); }), error_code::kManagementProtocolError);
    EXPECT_TRUE(log.contains(logging::ERROR, "Too large management packet"));
    link->close();
}

TEST_F(ClientManagementStreamTest, SendingOutsideTheConnectionGives2007)
{
    ClientManagementStream link(linkSettings());
    EXPECT_EQ(codeOf([&]() { link.sendMessage(keepAliveMessage()); }), error_code::kManagementProtocolError);
    link.connect("localhost", service.port());
    link.close();
    EXPECT_EQ(codeOf([&]() { link.sendMessage(keepAliveMessage()); }), error_code::kManagementProtocolError);
}

TEST_F(ClientManagementStreamTest, ServerEndGivesOneNotificationAndLaterSendsFail)
{
    LinkEvents events;
    auto link = signedInLink(11, events, linkSettings());
    ASSERT_EQ(service.command(QStringLiteral("{\"op\": \"drop\", \"user\": 11}")), 1);
    ASSERT_TRUE(events.waitFor([](LinkEvents &e) { return e.closes > 0; }));
    EXPECT_EQ(codeOf([&]() { link->sendMessage(keepAliveMessage()); }), error_code::kManagementProtocolError);
    EXPECT_EQ(codeOf([&]() { link->authenticate(authRequest(11), 100); }), error_code::kManagementProtocolError);
    link->close();
    EXPECT_EQ(events.snapshotCloses(), 1);
}

TEST_F(ClientManagementStreamTest, AnsweredKeepAlivesKeepTheLinkAndSilenceEndsIt)
{
    ManagementLinkSettings settings = linkSettings();
    settings.keepAlive = KeepAliveSchedule{100ms, 50ms, 4};
    LinkEvents events;
    auto link = signedInLink(12, events, settings);
    // Answered checks: the link lives on and the echoes never reach the owner.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(service.waitForLine(QStringLiteral("keepalive user=12")));
    EXPECT_EQ(findUserEvent(events.snapshot(), UserEvent::KEEP_ALIVE), nullptr);
    EXPECT_FALSE(events.waitFor([](LinkEvents &e) { return e.closes > 0; }, 0s));
    test::LogCapture log;
    ASSERT_GT(service.command(QStringLiteral("{\"op\": \"set\", \"echoKeepAlive\": false}")), 0);
    ASSERT_TRUE(events.waitFor([](LinkEvents &e) { return e.closes > 0; }));
    EXPECT_TRUE(log.contains(logging::ERROR, "Connection expired after 5 keepalives sent")) << log.text();
    link->close();
    EXPECT_EQ(events.snapshotCloses(), 1);
}

TEST_F(ClientManagementStreamTest, TwoClientsOfOneScopeExchangeAMessage)
{
    LinkEvents alice;
    LinkEvents bob;
    auto aliceLink = signedInLink(21, alice, linkSettings());
    auto bobLink = signedInLink(22, bob, linkSettings());
    ASSERT_TRUE(alice.waitFor([](LinkEvents &e) { return findUserEvent(e.messages, UserEvent::USER_CONNECTION) != nullptr; }));
    const std::vector<ServerMessage> aliceMessages = alice.snapshot();
    EXPECT_EQ(findUserEvent(aliceMessages, UserEvent::USER_CONNECTION)->userevent().userid(), 22);

    aliceLink->sendMessage(textMessage(kScope, "hello bob", std::nullopt));
    ASSERT_TRUE(bob.waitFor([](LinkEvents &e) { return findUserEvent(e.messages, UserEvent::USER_MESSAGE) != nullptr; }));
    const std::vector<ServerMessage> bobMessages = bob.snapshot();
    const ServerMessage &received = *findUserEvent(bobMessages, UserEvent::USER_MESSAGE);
    EXPECT_EQ(received.userevent().data(), "hello bob");
    EXPECT_EQ(received.userevent().userid(), 21);
    aliceLink->close();
    bobLink->close();
}

struct ProxyCase {
    const char *name;
    std::string type;
    std::optional<ProxyCredentials> required;
    std::optional<ProxyCredentials> given;
    int connectCode;
};

void PrintTo(const ProxyCase &proxy, std::ostream *out) { *out << proxy.name; }

class ProxiedLinkTest : public ClientManagementStreamTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxiedLinkTest, ConnectsThroughTheProxy)
{
    const ProxyCase &proxyCase = GetParam();
    ProxyUnderTest proxy;
    ASSERT_TRUE(proxy.start(directory.path(), proxyCase.type, proxyCase.required));
    const ProxyCredentials given = proxyCase.given.value_or(ProxyCredentials{});
    ClientManagementStream link(linkSettings());
    link.setProxy(netio::ProxySettings{proxyCase.type, "127.0.0.1", proxy.port(), given.username.toStdString(),
                                       given.password.toStdString()});
    EXPECT_EQ(codeOf([&]() { link.connect("localhost", service.port()); }), proxyCase.connectCode);
    if (proxyCase.connectCode == 0) {
        EXPECT_EQ(checkAuthReply(link.authenticate(authRequest(30), kAuthTimeoutMs)).result(), AuthResponse::AUTH_OK);
    }
    link.close();
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxiedLinkTest,
    ::testing::Values(ProxyCase{"HttpConnect", "https", std::nullopt, std::nullopt, 0},
                      ProxyCase{"HttpConnectWithPassword", "https", netio::kProxyUser, netio::kProxyUser, 0},
                      ProxyCase{"HttpConnectWrongPassword", "https", netio::kProxyUser, netio::kWrongPassword,
                                error_code::kProxyAuthenticationFailed},
                      ProxyCase{"Socks5", "socks", std::nullopt, std::nullopt, 0}),
    [](const ::testing::TestParamInfo<ProxyCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tlv::comm
