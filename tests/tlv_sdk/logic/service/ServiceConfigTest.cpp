/*
 * Exercises dotted-key configuration: splitting keys into sections, typed reads that fall back to
 * defaults, and merging JSON fetched over HTTPS. The key tests record what reaches an object,
 * while the fetch tests run against a local HTTPS stub whose certificate authority the config is
 * told to trust. Failures are checked by error code, and mostly by message or log line too, so
 * those texts are part of what the tests pin down.
 */
#include "tlv_sdk/src/common/CustomConfigurable.h"
#include "tlv_sdk/src/client/core/logic/service/ServiceConfig.h"

#include "tests/support/HttpsStub.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

namespace tlv::logic {
namespace {

// Takes values under any key and remembers the sections it was given.
class RecordingConfigurable : public CustomConfigurable {
public:
    void setCustomValue(const std::vector<std::string>& keySections, const std::string& value) override {
        sections = keySections;
        stored = value;
    }

    std::vector<std::string> sections;
    std::string stored;
};

TEST(CustomConfigurableTest, KeysReachTheObjectAsSections) {
    RecordingConfigurable object;
    object.setByKey("global.service.userDevice", "laptop");
    EXPECT_EQ(object.sections, (std::vector<std::string>{"global", "service", "userDevice"}));
    EXPECT_EQ(object.stored, "laptop");

    // Covers an empty section as the whole key, at the end and in the middle.
    for (const std::string key : {"", "global.", "global..x"}) {
        SCOPED_TRACE(key);
        // Clears the three sections left by the successful call above. If they are still empty
        // after the refusal, the key was rejected before the object received anything.
        object.sections.clear();
        try {
            object.setByKey(key, "v");
            ADD_FAILURE() << "accepted";
        } catch (const LogicException& error) {
            EXPECT_STREQ(error.what(), "Empty section in key");
            EXPECT_EQ(error.code(), 1002);
        }
        EXPECT_TRUE(object.sections.empty());
    }
    // Reading is not supported by this object.
    try {
        // The object overrides only the setter, so this read ends in the base class, which refuses
        // it.
        object.getByKey("global.x");
        ADD_FAILURE() << "accepted";
    } catch (const LogicException& error) {
        EXPECT_STREQ(error.what(), "Current class instance is not configured to work with passed parameter type");
        EXPECT_EQ(error.code(), 1002);
    }
}

TEST(CustomConfigurableTest, PopSubkeyDropsTheFirstSection) {
    // A lone section has nothing to drop and comes back whole. With more, the first goes and the
    // rest are joined by dots, so global, service, a gives service.a. An empty list is an error.
    EXPECT_EQ(popSubkey({"dev"}), "dev");
    EXPECT_EQ(popSubkey({"global", "service", "a"}), "service.a");
    EXPECT_EQ(test::codeOf([] { popSubkey({}); }), 1002);
}

TEST(ServiceConfigTest, DefaultsAndTypedReads) {
    ServiceConfig config;
    EXPECT_EQ(config.getRequired("userDevice"), "Unknown");
    // Checks only the eight characters of the scheme, not the address itself. A missing value
    // becomes an empty string and fails the comparison instead of throwing.
    EXPECT_EQ(config.find("streamer.endpointResolver").value_or("").substr(0, 8), "https://");
    EXPECT_EQ(config.connectionAttempts(), 5);
    EXPECT_EQ(config.connectionTimeoutMs(), 15000u);
    EXPECT_FALSE(config.find("eventsTrackingEndpoint"));
    try {
        config.getRequired("nothing");
        ADD_FAILURE() << "found";
    } catch (const LogicException& error) {
        EXPECT_STREQ(error.what(), "property not found: nothing");
        EXPECT_EQ(error.code(), 1006);
    }

    // Text must be a number in full: a leading blank, a trailing letter or an empty value falls
    // back to 5 attempts or 15000 ms. Attempts are signed, so -2 passes, while the unsigned
    // timeout rejects -1. 99999999999 is above the 32-bit maximum of 4294967295 and is rejected as
    // well.
    const struct {
        const char* attempts;
        std::int32_t expectedAttempts;
        const char* timeout;
        std::uint32_t expectedTimeout;
        bool mismatch;
    } cases[] = {
        {"7", 7, "20000", 20000, false},
        {"-2", -2, "0", 0, false},
        {"abc", 5, "20s", 15000, true},
        {"", 5, "-1", 15000, true},
        {" 7", 5, "99999999999", 15000, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.attempts);
        config.set("connectionAttempts", entry.attempts);
        config.set("connectionTimeout", entry.timeout);
        test::LogCapture log;
        // Read twice on purpose: a bad value must then log two mismatches for the attempts but one
        // for the timeout, which is read once.
        EXPECT_EQ(config.connectionAttempts(), entry.expectedAttempts);
        EXPECT_EQ(config.connectionAttempts(), entry.expectedAttempts);
        EXPECT_EQ(config.connectionTimeoutMs(), entry.expectedTimeout);
        // Logged again on every read.
        EXPECT_EQ(log.count(logging::ERROR, "Type mismatch for property connectionAttempts"), entry.mismatch ? 2 : 0);
        EXPECT_EQ(log.count(logging::ERROR, "Type mismatch for property connectionTimeout"), entry.mismatch ? 1 : 0);
    }
}

class ServiceConfigFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(authority.isValid());
        ASSERT_TRUE(stub.start());
        // Without this the stub's certificate would not chain to an authority the config knows,
        // and the fetches could not succeed.
        config.set("caBundlePath", authority.caCertificatePath().toStdString());
    }

    std::string urlOf(const QString& path) const { return "https://" + stub.hostAndPort().toStdString() + path.toStdString(); }

    // Serves `body` with `status` at /config and fetches it; the exception's code, 0 on success.
    int fetch(int status, const QByteArray& body) {
        // A non-fatal check, because the ASSERT macros return without a value and can't be used in
        // a function that returns int.
        EXPECT_TRUE(stub.setRoute(QStringLiteral("/config"), {status, body, "application/json"}));
        return test::codeOf([&] { config.fetch(urlOf(QStringLiteral("/config"))); });
    }

    // The order of these members matters: the authority writes into the directory, and the stub
    // needs both, so each must be constructed after what it uses.
    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("config")};
    HttpsStub stub{authority, directory.filePath(QStringLiteral("requests"))};
    ServiceConfig config;
};

TEST_F(ServiceConfigFetchTest, MergesStringMembersButNotTrustOrEndpoints) {
    // Not part of the fetched document, so its survival shows that a fetch merges into the config
    // instead of replacing it.
    config.set("kept", "old");
    config.set("userDevice", "desk");
    test::LogCapture log;
    // Ordinary members overwrite local values, but the CA bundle and both endpoints keep what they
    // had. For the events endpoint that means staying unset.
    EXPECT_EQ(fetch(200, R"({"userDevice": "phone", "eventsTrackingSession": "s-1",
                             "caBundlePath": "/tmp/evil.pem", "streamer.endpointResolver": "https://evil.example/r",
                             "eventsTrackingEndpoint": "https://evil.example/t"})"),
              0);
    EXPECT_EQ(config.find("userDevice"), "phone");
    EXPECT_EQ(config.find("eventsTrackingSession"), "s-1");
    EXPECT_EQ(config.find("kept"), "old");
    EXPECT_EQ(config.find("caBundlePath"), authority.caCertificatePath().toStdString());
    EXPECT_NE(config.find("streamer.endpointResolver"), "https://evil.example/r");
    EXPECT_FALSE(config.find("eventsTrackingEndpoint"));
    EXPECT_TRUE(log.contains(logging::WARN, "Ignoring fetched value of caBundlePath"));
    // Must stop the test on failure, since first() needs a non-empty list.
    ASSERT_EQ(stub.requests().size(), 1);
    EXPECT_EQ(stub.requests().first().method, QStringLiteral("GET"));
}

TEST_F(ServiceConfigFetchTest, FailuresAnswer1002) {
    {
        test::LogCapture log;
        // The body is valid JSON, so the absence of its member afterwards shows that a bad status
        // keeps the body from being merged.
        EXPECT_EQ(fetch(404, R"({"a": "x"})"), 1002);
        EXPECT_TRUE(log.contains(logging::ERROR, "Got not OK response code: 404"));
        EXPECT_FALSE(config.find("a"));
    }
    {
        test::LogCapture log;
        EXPECT_EQ(fetch(200, "{not json"), 1002);
        EXPECT_TRUE(log.contains(logging::ERROR, "Error parsing JSON data - invalid JSON structure. Input (1st 200 "
                                                  "bytes): {not json"));
    }
    {
        // Members before the failing one stay stored.
        test::LogCapture log;
        // Served without the helper, which returns only the code, because the message matters
        // here. Members are taken in order: a is stored, the number under b throws, and c is never
        // reached.
        ASSERT_TRUE(stub.setRoute(QStringLiteral("/config"), {200, R"({"a": "x", "b": 2, "c": "y"})", "application/json"}));
        try {
            config.fetch(urlOf(QStringLiteral("/config")));
            ADD_FAILURE() << "accepted";
        } catch (const LogicException& error) {
            EXPECT_STREQ(error.what(), "Failed to parse key-value pair '\"b\"\n: 2\n. Value is not string");
            EXPECT_EQ(error.code(), 1002);
        }
        EXPECT_EQ(config.find("a"), "x");
        EXPECT_FALSE(config.find("c"));
        EXPECT_TRUE(log.contains(logging::ERROR, "Failed to parse key-value pair '\"b\""));
    }
    // Valid JSON whose root is not an object counts as a successful fetch, not as a parse error.
    for (const QByteArray root : {"\"text\"", "5", "[\"a\"]"}) {
        EXPECT_EQ(fetch(200, root), 0) << root.constData();
    }
}

TEST_F(ServiceConfigFetchTest, OnlyHttpsUrlsAreFetched) {
    const int before = stub.requests().size();
    // The first URL points at the running stub, so a request that slipped through would raise its
    // count. Its query also carries a marker word that must not turn up in the log. The last URL
    // has the right scheme but no host.
    for (const std::string& url : {"http://" + stub.hostAndPort().toStdString() + "/config?token=secret",
                                  std::string("file:///etc/passwd"), std::string("https://")}) {
        SCOPED_TRACE(url);
        test::LogCapture log;
        EXPECT_EQ(test::codeOf([&] { config.fetch(url); }), 1002);
        EXPECT_TRUE(log.contains(logging::ERROR, "Configuration URL must be https: "));
        // Refused before any request is made.
        EXPECT_FALSE(log.contains(logging::ERROR, "Got not OK response code"));
        EXPECT_EQ(log.text().find("secret"), std::string::npos) << log.text();
    }
    EXPECT_EQ(stub.requests().size(), before);
}

}  // namespace
}  // namespace tlv::logic
