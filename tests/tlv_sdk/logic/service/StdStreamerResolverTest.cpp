#include "tlv_sdk/src/client/core/logic/service/StdStreamerResolver.h"

#include "tests/support/HttpsStub.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/logic/service/RecordingTracking.h"
#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrlQuery>

#include <set>

namespace tlv::logic {
namespace {

using namespace std::chrono_literals;

// The first test searches the log for this value and the salt, so both must be strings that
// nothing else in the log would contain.
constexpr const char* kSignature = "5ec2e7f1a9";
constexpr const char* kSalt = "pepper-salt-17";

// Holds the same credentials twice, as fields and as JSON text, so a change to one must be made in
// the other. The leading 0 is the application id, which prepare() fills in from its second
// argument, 1234 in the first test.
ConnectionDescription scopeDescription(const std::string& scopeId) {
    ConnectionDescription description;
    description.scopeId = scopeId;
    description.authDetails = {0, 42, 1900000000, kSalt, kSignature};
    description.authDetailsText = std::string(R"({"expires":1900000000,"salt":")") + kSalt + R"(","signature":")" +
                                  kSignature + R"(","userId":42})";
    return description;
}

class StdStreamerResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(authority.isValid());
        ASSERT_TRUE(stub.start());
        // The stub's certificate comes from the test authority, so the resolver needs this bundle
        // to accept the connection.
        config->set("caBundlePath", authority.caCertificatePath().toStdString());
        config->set("userDevice", "test-device");
    }

    std::string urlOf(const std::string& path) const { return "https://" + stub.hostAndPort().toStdString() + path; }

    // Writes the setting as full URLs joined by '|': for {"/a", "/b"} it is the URL of /a, a bar,
    // and the URL of /b.
    void useResolvers(const std::vector<std::string>& paths) {
        std::string list;
        for (const std::string& path : paths) {
            list += (list.empty() ? "" : "|") + urlOf(path);
        }
        config->set("streamer.endpointResolver", list);
    }

    // Calling this again for the same path replaces the earlier answer, which the reconnect and
    // bad-answer tests depend on.
    void answer(const QString& path, int status, const QByteArray& body) {
        ASSERT_TRUE(stub.setRoute(path, {status, body, "application/json"}));
    }

    // The subject gets a raw pointer to tracking and a callback that captures the fixture, so it
    // must not outlive the fixture. The schedule records each pause instead of sleeping, and
    // supplies the fixed seed 7, so the resolvers are asked in the same order on each run.
    std::unique_ptr<StdStreamerResolver> resolver(const ConnectionDescription& description) {
        return std::make_unique<StdStreamerResolver>(
            config, description, &tracking,
            ResolverSchedule{[this](std::chrono::milliseconds pause) { pauses.push_back(pause); }, [] { return 7u; }});
    }

    // The paths (query left out) the stub was asked for, in order.
    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const RecordedRequest& request : stub.requests()) {
            paths.push_back(request.path.section(QLatin1Char('?'), 0, 0).toStdString());
        }
        return paths;
    }

    // Declaration order matters: the authority and the stub are built from this directory's path,
    // and the stub also from the authority, so each must come after what it uses.
    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("resolver")};
    // The last argument is the answer for a path without a route: the five-attempt test sets no
    // routes and counts on getting 500.
    HttpsStub stub{authority, directory.filePath(QStringLiteral("requests")), {500, "busy", "text/plain"}};
    std::shared_ptr<ServiceConfig> config = std::make_shared<ServiceConfig>();
    test::RecordingTracking tracking;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(StdStreamerResolverTest, AnswerSetsStreamerAuxiliaryEndpointAndTurnServers) {
    useResolvers({"/resolve_streamer.do"});
    answer(QStringLiteral("/resolve_streamer.do"), 200,
           R"({"endpoint": "10.0.0.5:443", "auxEndpoint": "10.0.0.6:80",
               "turnServers": [{"host": "relay", "port": 3478, "uname": "u", "passwd": "p", "type": "TLS"}]})");
    // The space, '&' and '=' show whether the id is encoded: a raw "&x=1" would be read as a
    // separate query item x.
    auto subject = resolver(scopeDescription("scope 7&x=1"));
    tlv::test::LogCapture log;
    subject->prepare(std::nullopt, 1234);

    const ConnectionDescription description = subject->description();
    EXPECT_EQ(description.streamerHost, "10.0.0.5");
    EXPECT_EQ(description.streamerPort, 443);
    EXPECT_TRUE(description.hasAuxiliaryEndpoint);
    EXPECT_EQ(description.auxiliaryHost, "10.0.0.6");
    EXPECT_EQ(description.auxiliaryPort, 80);
    ASSERT_EQ(description.transportSettings.turnServers.size(), 1u);
    EXPECT_EQ(description.transportSettings.turnServers[0].host, "relay");
    EXPECT_EQ(description.authDetails.appId, 1234);
    EXPECT_EQ(description.userDevice, "test-device");
    EXPECT_EQ(description.connectionTimeout, 15000);

    ASSERT_EQ(stub.requests().size(), 1);
    const QUrlQuery query(stub.requests().first().path.section(QLatin1Char('?'), 1));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("appId")), QStringLiteral("1234"));
    // QUrlQuery leaves '+' as it is, so the replacement accepts a space encoded either as '+' or
    // as %20.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("scopeId"), QUrl::FullyDecoded).replace('+', ' '),
              QStringLiteral("scope 7&x=1"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("version")), QStringLiteral("3.0.2.10"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("authDetails"), QUrl::FullyDecoded).toStdString(),
              scopeDescription("").authDetailsText);
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("reconnect")));

    ASSERT_EQ(tracking.events().size(), 1u);
    EXPECT_EQ(tracking.events()[0].first, "streamerResolutionSuccess");
    EXPECT_EQ(tracking.events()[0].second.at("attempts"), "1");
    EXPECT_TRUE(tracking.events()[0].second.count("time"));
    EXPECT_TRUE(log.contains(logging::NOTE, "Retrieved streamer endpoint 10.0.0.5:443 from "));
    // The query carries the credentials: the log shows none of it.
    for (const char* secret : {kSignature, kSalt, "authDetails", "1234"}) {
        EXPECT_EQ(log.text().find(secret), std::string::npos) << secret << " in " << log.text();
    }
}

TEST_F(StdStreamerResolverTest, ReconnectNamesTheCurrentStreamerAndKeepsEarlierFindings) {
    useResolvers({"/resolve_streamer.do"});
    answer(QStringLiteral("/resolve_streamer.do"), 200,
           R"({"endpoint": "10.0.0.5:443", "auxEndpoint": "10.0.0.6:80",
               "turnServers": [{"host": "relay", "uname": "u", "passwd": "p", "type": "TCP"}]})");
    auto subject = resolver(scopeDescription("s"));
    subject->prepare(std::nullopt, 1);
    answer(QStringLiteral("/resolve_streamer.do"), 200,
           R"({"endpoint": "10.0.0.9:444", "turnServers": [{"host": "other", "uname": "u", "passwd": "p", "type": "TCP"}]})");
    subject->resolve(true);

    ASSERT_EQ(stub.requests().size(), 2);
    // The streamer named is the one from the first answer, because the description still holds it
    // when the request is built.
    EXPECT_TRUE(stub.requests().at(1).path.endsWith(QStringLiteral("&reconnect=true&streamer=10.0.0.5:443")))
        << stub.requests().at(1).path.toStdString();
    const ConnectionDescription description = subject->description();
    EXPECT_EQ(description.streamerHost, "10.0.0.9");
    EXPECT_EQ(description.auxiliaryHost, "10.0.0.6");
    EXPECT_EQ(description.transportSettings.turnServers.at(0).host, "relay");
}

TEST_F(StdStreamerResolverTest, RejectedSignatureEndsAtOnce) {
    useResolvers({"/a", "/b", "/c"});
    // All three refuse, because the seeded order decides which is asked first. A single request
    // then shows that a 403 stops the search instead of moving it on to the next resolver.
    for (const QString path : {"/a", "/b", "/c"}) {
        answer(path, 403, "");
    }
    auto subject = resolver(scopeDescription("s"));
    EXPECT_EQ(tlv::test::codeOf([&] { subject->prepare(std::nullopt, 1); }), 2003);
    EXPECT_EQ(stub.requests().size(), 1);
    EXPECT_TRUE(pauses.empty());
    ASSERT_EQ(tracking.events().size(), 1u);
    EXPECT_EQ(tracking.events()[0].first, "streamerResolutionFail");
    EXPECT_EQ(tracking.events()[0].second.at("attempts"), "1");
}

TEST_F(StdStreamerResolverTest, BadAnswersEndAtOnceWith1006) {
    // Each body is sent with status 200, so it is the content that is refused. The JSON array is
    // well formed but has no "endpoint" field, and gives the same message as an endpoint that is a
    // number.
    const struct {
        QByteArray body;
        std::string message;
    } cases[] = {
        {"<html>", "Failed to parse JSON from streamer resolver"},
        {R"({"endpoint": 443})", "\"endpoint\" field must be string"},
        {R"(["10.0.0.5:443"])", "\"endpoint\" field must be string"},
        {R"({"endpoint": "10.0.0.5"})", "Got malformed host:port string from streamer resolver, or endpoint is None"},
        {R"({"endpoint": "10.0.0.5:443", "auxEndpoint": 80})", "\"auxEndpoint\" field must be string"},
    };
    useResolvers({"/r"});
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.body.constData());
        answer(QStringLiteral("/r"), 200, entry.body);
        // The stub keeps its requests across the loop, so each case is measured from the count
        // before it. One more request means there was no retry.
        const int before = stub.requests().size();
        auto subject = resolver(scopeDescription("s"));
        try {
            subject->prepare(std::nullopt, 1);
            ADD_FAILURE() << "accepted";
        } catch (const LogicException& error) {
            EXPECT_EQ(error.what(), entry.message);
            EXPECT_EQ(error.code(), 1006);
        }
        EXPECT_EQ(stub.requests().size(), before + 1);
    }
}

// Five attempts over three resolvers make one full round and two requests of a second. The 2000 ms
// pause belongs to the completed round; the second round stops unfinished at the fifth attempt, so
// no other pause is recorded.
TEST_F(StdStreamerResolverTest, FailingResolversAreTriedFiveTimesWithAPausePerRound) {
    useResolvers({"/a", "/b", "/c"});
    auto subject = resolver(scopeDescription("s"));
    tlv::test::LogCapture log;
    EXPECT_EQ(tlv::test::codeOf([&] { subject->prepare(std::nullopt, 1); }), 2012);

    const std::vector<std::string> paths = requestedPaths();
    ASSERT_EQ(paths.size(), 5u);
    // Which resolver comes first depends on the shuffle, so the first round is compared as a set.
    // The second round then repeats the order of the first.
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.begin() + 3), (std::set<std::string>{"/a", "/b", "/c"}));
    EXPECT_EQ(paths[3], paths[0]);
    EXPECT_EQ(paths[4], paths[1]);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{2000ms}));
    EXPECT_EQ(log.count(logging::WARN, "GET request resulted in response code 500"), 5);
    EXPECT_EQ(log.count(logging::WARN, "Failed to get streamer endpoint from https://"), 5);
    EXPECT_TRUE(log.contains(logging::ERROR, "Failed to retrieve streamer endpoint from resolvers"));
    ASSERT_EQ(tracking.events().size(), 1u);
    EXPECT_EQ(tracking.events()[0].first, "streamerResolutionFail");
    EXPECT_EQ(tracking.events()[0].second.at("attempts"), "5");

    // The same seed gives the same order.
    auto again = resolver(scopeDescription("s"));
    EXPECT_EQ(tlv::test::codeOf([&] { again->resolve(false); }), 2012);
    const std::vector<std::string> secondPaths = requestedPaths();
    // The stub still holds the first run's five requests, so the second run starts at index 5.
    EXPECT_EQ(std::vector<std::string>(secondPaths.begin() + 5, secondPaths.end()), paths);
}

// With a single resolver each attempt is a whole round, so five attempts give five pauses, the one
// after the last attempt included.
TEST_F(StdStreamerResolverTest, UnreachableResolverIsAskedFiveTimesPausingAfterEach) {
    // The empty parts around the bars are skipped and use up no attempts. When no connection is
    // made, the logged response code is 0.
    config->set("streamer.endpointResolver",
                "|https://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/resolve?k=v||");
    auto subject = resolver(scopeDescription("s"));
    tlv::test::LogCapture log;
    EXPECT_EQ(tlv::test::codeOf([&] { subject->resolve(false); }), 2012);
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(5, 2000ms));
    EXPECT_EQ(log.count(logging::WARN, "GET request resulted in response code 0"), 5);
    EXPECT_EQ(tracking.events().at(0).second.at("attempts"), "5");
}

// Both entries are dropped with a warning, which leaves nothing to ask. The call fails with the
// same 2012 as when the attempts run out, but without a request or a pause.
TEST_F(StdStreamerResolverTest, OnlyHttpsResolversAreAsked) {
    config->set("streamer.endpointResolver", "http://" + stub.hostAndPort().toStdString() + "/r|ftp://x/r");
    auto subject = resolver(scopeDescription("s"));
    tlv::test::LogCapture log;
    EXPECT_EQ(tlv::test::codeOf([&] { subject->resolve(false); }), 2012);
    EXPECT_TRUE(stub.requests().isEmpty());
    EXPECT_EQ(log.count(logging::WARN, "Ignoring streamer resolver that is not https: "), 2);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(StdStreamerResolverTest, ExplicitUrlNamesTheStreamer) {
    // A null error marks a case that must be accepted. "a/b/c" has no port either, yet the
    // complaint is about its scope, so the split at the slash is judged before the port. 99999 is
    // above the largest port number, 65535.
    const struct {
        const char* url;
        const char* host;
        int port;
        const char* scopeId;
        const char* error;
    } cases[] = {
        {"10.0.0.5:443/scope7", "10.0.0.5", 443, "scope7", nullptr},
        {"10.0.0.5/scope7", "", 0, "", "Invalid URI: port not specified"},
        {"10.0.0.5:443", "", 0, "", "Invalid URI: scope part not given"},
        {"10.0.0.5:99999/scope7", "", 0, "", "Invalid URI: Invalid port"},
        {"a/b/c", "", 0, "", "Invalid URI: scope part not given"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.url);
        // The scope id starts empty, so the one checked below must have come from the URL.
        ConnectionDescription description = scopeDescription("");
        description.url = entry.url;
        auto subject = resolver(description);
        try {
            subject->prepare(std::nullopt, 1);
            // Reached when prepare() did not throw, so a case that expects an error fails here.
            EXPECT_EQ(entry.error, nullptr);
            EXPECT_EQ(subject->description().streamerHost, entry.host);
            EXPECT_EQ(subject->description().streamerPort, entry.port);
            EXPECT_EQ(subject->description().scopeId, entry.scopeId);
        } catch (const LogicException& error) {
            // An exception in a case meant to be accepted ends the test here and shows its
            // message.
            ASSERT_NE(entry.error, nullptr) << error.what();
            EXPECT_STREQ(error.what(), entry.error);
            EXPECT_EQ(error.code(), 2001);
        }
    }
    EXPECT_TRUE(stub.requests().isEmpty());
    EXPECT_TRUE(tracking.events().empty());
}

TEST_F(StdStreamerResolverTest, TimeoutIsRaisedToTheConfiguredOne) {
    // The case without a setting must come first, because the configuration is shared and a value
    // set for one case stays for the next. Unset gives 15000, 2000 is raised to 3000, and 20000 is
    // taken as it stands.
    const struct {
        const char* configured;
        int timeout;
    } cases[] = {{nullptr, 15000}, {"2000", 3000}, {"20000", 20000}};
    for (const auto& entry : cases) {
        if (entry.configured) {
            config->set("connectionTimeout", entry.configured);
        }
        ConnectionDescription description = scopeDescription("");
        // A minimal explicit URL (host h, port 1, scope s) lets prepare() finish without asking a
        // resolver.
        description.url = "h:1/s";
        auto subject = resolver(description);
        subject->prepare(std::nullopt, 1);
        EXPECT_EQ(subject->description().connectionTimeout, entry.timeout);
    }
}

}  // namespace
}  // namespace tlv::logic
