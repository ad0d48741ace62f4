// The streamer resolver and events tracking against the local chat service's web host.
#include "tlv_sdk/src/client/core/logic/service/StdEventsTracking.h"
#include "tlv_sdk/src/client/core/logic/service/StdStreamerResolver.h"

#include "tests/service/ChatService.h"
#include "tests/service/streamer/LocalMediaService.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tlv_sdk/src/common/Utils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <future>

namespace tlv::logic {
namespace {

constexpr std::int64_t kAppId = 1;

// A file that can't be opened reads as an empty string, so a comparison with "" can't tell a
// missing file from an empty one.
std::string readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// One running service is shared by the whole suite, while the secret and the config are set anew
// for each test. Whatever the service stores therefore carries over from one test to the next.
class LocalServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        directory = new QTemporaryDir;
        const QString turnFile = directory->filePath(QStringLiteral("turn.json"));
        QFile turn(turnFile);
        ASSERT_TRUE(turn.open(QIODevice::WriteOnly));
        turn.write(R"([{"host": "127.0.0.1", "port": 3478, "uname": "media-user", "passwd": "relay-secret-7", "type": "TCP"}])");
        // Closed before the service starts, so that the buffered JSON is on disk when the service
        // is given the path.
        turn.close();
        service = new ChatService;
        ChatService::Options options;
        options.streamer = QStringLiteral("127.0.0.1:5349");
        options.auxEndpoint = QStringLiteral("127.0.0.1:443");
        options.turnServersFile = turnFile;
        // A failed assertion here only leaves this function. The pointer may then be null or refer
        // to a service that isn't running, which is why SetUp checks both.
        ASSERT_TRUE(service->start(options)) << service->errorText().toStdString();
    }

    static void TearDownTestSuite() {
        // The service goes first, because its options name a file inside the directory. Both
        // pointers may still be null after a failed setup, and deleting null does nothing.
        delete service;
        delete directory;
    }

    void SetUp() override {
        ASSERT_TRUE(service && service->isRunning());
        secret = readFile(service->secretFile());
        // Drops trailing blanks and newlines. If nothing else is in the file, the search gives
        // npos, npos + 1 wraps to 0 and the whole string is erased, so the next check fails.
        secret.erase(secret.find_last_not_of(" \n") + 1);
        ASSERT_FALSE(secret.empty());
        config->set("caBundlePath", service->caCertificatePath().toStdString());
        config->set("streamer.endpointResolver", service->resolverUrl().toStdString());
        config->set("eventsTrackingEndpoint", service->eventsEndpoint().toStdString());
    }

    // The signature binds application, scope, user, expiry and salt together. Changing one of them
    // after this call makes the description invalid, which the refusal tests rely on. The expiry
    // is in seconds, one hour ahead.
    ConnectionDescription signedDescription(const std::string& scopeId, std::int64_t userId) const {
        ConnectionDescription description;
        description.scopeId = scopeId;
        const std::int64_t expires = utils::getTimeMicros() / 1000000 + 3600;
        const std::string salt = "salt-0123456789abcdef";
        const std::string signature = signCallCredentials(secret, kAppId, scopeId, userId, expires, salt);
        description.authDetails = {0, userId, expires, salt, signature};
        // The same values again as JSON text. Salt and signature are inserted without escaping, so
        // neither may hold a quote or a backslash.
        description.authDetailsText = R"({"expires":)" + std::to_string(expires) + R"(,"salt":")" + salt +
                                      R"(","signature":")" + signature + R"(","userId":)" + std::to_string(userId) + "}";
        return description;
    }

    // Turns the completion callback into a blocking call that returns the failure's code, or 0
    // without one. The callback refers to a promise on this stack, so the function must wait for
    // it.
    int flush(StdEventsTracking& tracking, const std::string& signature, std::int64_t expires) {
        std::promise<int> done;
        tracking.flush(signature, expires, [&](const std::optional<StratelException>& failure) {
            done.set_value(failure ? failure->code() : 0);
        });
        return done.get_future().get();
    }

    static QTemporaryDir* directory;
    static ChatService* service;
    std::string secret;
    std::shared_ptr<ServiceConfig> config = std::make_shared<ServiceConfig>();
};

QTemporaryDir* LocalServiceTest::directory = nullptr;
ChatService* LocalServiceTest::service = nullptr;

TEST_F(LocalServiceTest, ResolverAnswersSignedCredentialsOnly) {
    StdStreamerResolver resolver(config, signedDescription("scope-1", 42), nullptr);
    resolver.prepare(std::nullopt, kAppId);
    const ConnectionDescription description = resolver.description();
    EXPECT_EQ(description.streamerHost, "127.0.0.1");
    EXPECT_EQ(description.streamerPort, 5349);
    EXPECT_TRUE(description.hasAuxiliaryEndpoint);
    EXPECT_EQ(description.auxiliaryPort, 443);
    ASSERT_EQ(description.transportSettings.turnServers.size(), 1u);
    EXPECT_EQ(description.transportSettings.turnServers[0].uname, "media-user");
    EXPECT_EQ(description.transportSettings.turnServers[0].passwd, "relay-secret-7");
    EXPECT_EQ(description.transportSettings.turnServers[0].port, 3478);
    EXPECT_NO_THROW(resolver.resolve(true));

    // Signed for another scope, or for another application: refused at once.
    ConnectionDescription otherScope = signedDescription("scope-1", 42);
    // Changed after signing, so the signature still covers scope-1.
    otherScope.scopeId = "scope-2";
    std::vector<std::chrono::milliseconds> pauses;
    // Records the requested pauses instead of sleeping. A retry after a refusal would leave an
    // entry, so the empty list at the end shows that none was scheduled.
    const ResolverSchedule schedule{[&](std::chrono::milliseconds pause) { pauses.push_back(pause); }, {}};
    StdStreamerResolver refused(config, otherScope, nullptr, schedule);
    EXPECT_EQ(test::codeOf([&] { refused.prepare(std::nullopt, kAppId); }), 2003);
    StdStreamerResolver otherApp(config, signedDescription("scope-1", 42), nullptr, schedule);
    EXPECT_EQ(test::codeOf([&] { otherApp.prepare(std::nullopt, kAppId + 1); }), 2003);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(LocalServiceTest, SignedEventsAreTakenAndUnsignedOnesKept) {
    QTemporaryDir files;
    StdEventsTracking tracking;
    tracking.configure(kAppId, config);
    tracking.init(files.filePath(QStringLiteral("events.log")).toStdString());
    tracking.trackEvent("streamerResolutionSuccess", {{"attempts", "1"}, {"time", "12"}});
    tracking.trackEvent("connectionLost", {{"errCode", "2006"}, {"msg", "gone"}});
    const std::string recorded = readFile(files.filePath(QStringLiteral("events.log")));
    // The signed text is four lines: the word events, the application id, the expiry and the
    // checksum. The literal 1 must match kAppId, the same expiry must go to flush, and the
    // checksum must be taken after the last event.
    const std::int64_t expires = utils::getTimeMicros() / 1000000 + 600;
    const std::string signature =
        hmacSha256Hex(secret, "events\n1\n" + std::to_string(expires) + "\n" + tracking.checksum());

    // The service's file may already hold events from elsewhere in the suite, so only what is
    // appended to this content counts.
    const std::string before = readFile(service->eventsFile());
    std::string forged = signature;
    // Swaps the first digit for a different one: 0 becomes 1, anything else becomes 0. Length and
    // alphabet stay valid, so only the value is wrong.
    forged[0] = forged[0] == '0' ? '1' : '0';
    // The forged attempt has to come first, since a successful flush empties the file. As the
    // refusal leaves the content unchanged, the genuine signature still fits its checksum
    // afterwards.
    EXPECT_EQ(flush(tracking, forged, expires), 2003);
    EXPECT_EQ(readFile(files.filePath(QStringLiteral("events.log"))), recorded);
    EXPECT_EQ(flush(tracking, signature, expires), 0);
    EXPECT_EQ(readFile(service->eventsFile()), before + recorded);
    EXPECT_EQ(readFile(files.filePath(QStringLiteral("events.log"))), "");
}

}  // namespace
}  // namespace tlv::logic
