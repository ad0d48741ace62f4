/*
 * Exercises an events log that writes one JSON line per event, computes a checksum over its tail
 * and posts the content on flush. The usual order is configure, init with a path, then track and
 * flush: success leaves an empty file, failure keeps the events for the next attempt. The fixture
 * supplies a clock the tests can move and a local HTTPS stub that records requests. Its flush
 * helper waits for the asynchronous completion and reduces it to an error code.
 */
#include "tlv_sdk/src/client/core/logic/service/StdEventsTracking.h"

#include "tests/support/HttpsStub.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tlv_sdk/src/common/Utils.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace tlv::logic {
namespace {

// A missing file reads as empty too, so comparing with "" shows that no events are left, not that
// the file exists.
std::string readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

std::string sha256Hex(const std::string& text) { return utils::hashToHex(utils::Bytes(text.begin(), text.end())); }

class StdEventsTrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(directory.isValid());
        ASSERT_TRUE(authority.isValid());
        config->set("userDevice", "desk-1");
        config->set("eventsTrackingSession", "session-9");
        config->set("caBundlePath", authority.caCertificatePath().toStdString());
    }

    QString eventsPath() const { return directory.filePath(QStringLiteral("events.log")); }

    // Flushes and waits for the completion; answers the failure's code, 0 for success.
    int flush(StdEventsTracking& tracking, const std::string& signature = "sig", std::int64_t expires = 1700000100) {
        // The callback holds a reference to this local promise, so the wait below must not be
        // removed. A completion that never came would hang the test, and a second one would make
        // set_value throw.
        std::promise<int> done;
        tracking.flush(signature, expires, [&](const std::optional<StratelException>& failure) {
            done.set_value(failure ? failure->code() : 0);
        });
        return done.get_future().get();
    }

    // Can be called repeatedly in a test. Each call builds a new stub with its own request
    // directory, requests-1, requests-2 and so on, so its request list starts empty. The endpoint
    // changes in the shared config, so a tracker configured earlier picks it up at its next flush.
    bool startStub(int status) {
        stub = std::make_unique<HttpsStub>(authority, directory.filePath(QStringLiteral("requests-%1").arg(++stubs)),
                                           HttpsStub::Reply{status, "", "text/plain"});
        if (!stub->start()) {
            return false;
        }
        config->set("eventsTrackingEndpoint", "https://" + stub->hostAndPort().toStdString() + "/track_events.do");
        return true;
    }

    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("tracking")};
    std::unique_ptr<HttpsStub> stub;
    int stubs = 0;
    std::shared_ptr<ServiceConfig> config = std::make_shared<ServiceConfig>();
    std::int64_t now = 1700000000;
    // The clock reads the fixture's field at each call, so changing now moves the time for later
    // events. Declared last, the tracker is destroyed before the field and the config it uses.
    StdEventsTracking tracking{[this] { return now; }};
};

TEST_F(StdEventsTrackingTest, WritesOneSortedCompactLinePerEvent) {
    tracking.trackEvent("beforeStart", {});  // no file yet: nothing
    tracking.configure(77, config);
    tracking.init(eventsPath().toStdString());
    // Given with msg first, yet written with errCode first, as the map sorts its keys. The quotes
    // are escaped, while the umlaut stays as its two UTF-8 bytes.
    tracking.trackEvent("connectionLost", {{"msg", "Lost \"link\" ä"}, {"errCode", "2006"}});
    now += 5;
    // An event without attributes is written with null, not with an empty object. Its timestamp is
    // 1700000005, after the step of 5 above.
    tracking.trackEvent("connectedViaSignalingProxy", {});

    EXPECT_EQ(readFile(eventsPath()),
              "{\"attributes\":{\"errCode\":\"2006\",\"msg\":\"Lost \\\"link\\\" \xC3\xA4\"},\"deviceId\":\"desk-1\","
              "\"sdkType\":1,\"sessionId\":\"session-9\",\"timestamp\":1700000000,\"type\":\"connectionLost\"}\n"
              "{\"attributes\":null,\"deviceId\":\"desk-1\",\"sdkType\":1,\"sessionId\":\"session-9\","
              "\"timestamp\":1700000005,\"type\":\"connectedViaSignalingProxy\"}\n");
    // Private content: only the user may read it.
    EXPECT_EQ(QFileInfo(eventsPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(StdEventsTrackingTest, WithoutSessionTheMemberIsLeftOut) {
    // A config with defaults only: the device falls back to Unknown, while the session has no
    // default and so is missing from the line.
    auto bare = std::make_shared<ServiceConfig>();
    // Must exist before configure, which is where the warning is logged.
    test::LogCapture log;
    tracking.configure(1, bare);
    EXPECT_TRUE(log.contains(logging::WARN, "SessionId is not set for events tracking"));
    tracking.init(eventsPath().toStdString());
    tracking.trackEvent("reconnected", {{"attempts", "2"}});
    EXPECT_EQ(readFile(eventsPath()),
              "{\"attributes\":{\"attempts\":\"2\"},\"deviceId\":\"Unknown\",\"sdkType\":1,\"timestamp\":1700000000,"
              "\"type\":\"reconnected\"}\n");
}

TEST_F(StdEventsTrackingTest, ChecksumCoversTheWholeLinesOfTheLastHundredThousandBytes) {
    // Without a file there is nothing to hash, and the result is an empty string instead of the
    // hash of empty input.
    EXPECT_EQ(tracking.checksum(), "");
    // 2000 lines of 75 bytes: the tail starts inside a line, which is dropped.
    const std::string line = std::string(74, 'x') + "\n";
    std::string content;
    for (int index = 0; index < 2000; ++index) {
        content += line;
    }
    {
        // The inner scope closes the file, so all of its bytes are written before the tracker
        // opens it.
        QFile file(eventsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.data(), static_cast<qint64>(content.size()));
    }
    tracking.configure(1, config);
    tracking.init(eventsPath().toStdString());
    // The file has 150000 bytes, so the last 100000 start at offset 50000. That is 666 full lines
    // plus 50 bytes, leaving 25 bytes of a cut line to skip. The hash then covers 99975 bytes,
    // exactly 1333 lines.
    const std::string tail = content.substr(content.size() - 100000 + 25);
    EXPECT_EQ(tracking.checksum(), sha256Hex(tail));
    // Asked again to show that computing the checksum doesn't alter the content or the next
    // result.
    EXPECT_EQ(tracking.checksum(), sha256Hex(tail));
    EXPECT_EQ(tracking.checksum().size(), 64u);

    // A smaller file is used whole.
    StdEventsTracking small{[this] { return now; }};
    small.configure(1, config);
    const QString smallPath = directory.filePath(QStringLiteral("small.log"));
    small.init(smallPath.toStdString());
    small.trackEvent("a", {});
    EXPECT_EQ(small.checksum(), sha256Hex(readFile(smallPath)));
}

TEST_F(StdEventsTrackingTest, FlushPostsTheEventsAndStartsAFreshFile) {
    ASSERT_TRUE(startStub(204));
    tracking.configure(77, config);
    tracking.init(eventsPath().toStdString());
    tracking.trackEvent("a", {{"k", "v"}});
    tracking.trackEvent("b", {});
    const std::string recorded = readFile(eventsPath());
    // Taken before the flush, which replaces the file. The content is far below the tail limit, so
    // the checksum must equal the hash of the entire posted body.
    const std::string checksum = tracking.checksum();

    EXPECT_EQ(flush(tracking, "abc123", 1700000100), 0);
    ASSERT_EQ(stub->requests().size(), 1);
    const RecordedRequest request = stub->requests().first();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    // Signature and expiry are passed through from the flush call, and the application id comes
    // from configure.
    EXPECT_EQ(request.path, QStringLiteral("/track_events.do?signature=abc123&expires=1700000100&appId=77"));
    EXPECT_EQ(request.body.toStdString(), recorded);
    EXPECT_EQ(sha256Hex(request.body.toStdString()), checksum);
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/octet-stream"));

    EXPECT_FALSE(QFile::exists(eventsPath() + QStringLiteral(".old")));
    EXPECT_EQ(readFile(eventsPath()), "");
    // Tracking goes on in the fresh file.
    tracking.trackEvent("c", {});
    EXPECT_NE(readFile(eventsPath()).find("\"type\":\"c\""), std::string::npos);
    EXPECT_EQ(flush(tracking), 0);
    ASSERT_EQ(stub->requests().size(), 2);
    // One newline means that only the event tracked after the first flush was sent, with nothing
    // repeated.
    EXPECT_EQ(stub->requests().at(1).body.count('\n'), 1);
    // Nothing recorded: nothing posted.
    EXPECT_EQ(flush(tracking), 0);
    EXPECT_EQ(stub->requests().size(), 2);
}

TEST_F(StdEventsTrackingTest, FailedUploadKeepsTheEventsForTheNextFlush) {
    // A refusal with 403 keeps its own code, 2003, while a server error becomes 2012.
    const struct {
        int status;
        int code;
    } cases[] = {{403, 2003}, {500, 2012}};
    tracking.configure(5, config);
    tracking.init(eventsPath().toStdString());
    tracking.trackEvent("first", {});
    // The same file lives through both failures: each round replaces the stub, fails to upload and
    // adds one more event.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.status);
        ASSERT_TRUE(startStub(entry.status));
        test::LogCapture log;
        EXPECT_EQ(flush(tracking), entry.code);
        EXPECT_TRUE(log.contains(logging::ERROR, "Failed to post data to RaZ. HTTP code is " +
                                                     std::to_string(entry.status)));
        EXPECT_FALSE(QFile::exists(eventsPath() + QStringLiteral(".old")));
        tracking.trackEvent("later", {});
    }
    const std::string kept = readFile(eventsPath());
    // The oldest event must still come first after two failed uploads. With one later event per
    // round, the file holds 1 + 2 = 3 lines.
    EXPECT_NE(kept.substr(0, kept.find('\n')).find("\"type\":\"first\""), std::string::npos);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 3);

    // 200 is accepted just as 204 is in the other tests, and everything kept so far goes out in
    // one request.
    ASSERT_TRUE(startStub(200));
    EXPECT_EQ(flush(tracking), 0);
    ASSERT_EQ(stub->requests().size(), 1);
    EXPECT_EQ(stub->requests().first().body.toStdString(), kept);
    EXPECT_EQ(readFile(eventsPath()), "");
}

TEST_F(StdEventsTrackingTest, EventsTrackedWhileFlushingAreNeitherLostNorTorn) {
    ASSERT_TRUE(startStub(204));
    tracking.configure(5, config);
    tracking.init(eventsPath().toStdString());
    constexpr int kThreads = 4;
    constexpr int kEventsEach = 100;
    std::vector<std::thread> trackers;
    for (int thread = 0; thread < kThreads; ++thread) {
        trackers.emplace_back([this, thread] {
            for (int index = 0; index < kEventsEach; ++index) {
                tracking.trackEvent("t" + std::to_string(thread), {{"n", std::to_string(index)}});
            }
        });
    }
    // These flushes overlap with the trackers, so how many events each one sends depends on
    // timing, and some may find nothing to send.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(flush(tracking), 0);
    }
    for (std::thread& tracker : trackers) {
        tracker.join();
    }
    // Runs after the joins to send whatever was written since the last flush. Without it the total
    // could fall short of 400.
    EXPECT_EQ(flush(tracking), 0);

    std::string delivered;
    // The number of requests varies with timing, so the bodies are joined and only the total
    // content is checked.
    for (const RecordedRequest& request : stub->requests()) {
        delivered += request.body.toStdString();
    }
    EXPECT_EQ(readFile(eventsPath()), "");
    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), '\n'), kThreads * kEventsEach);
    // Every line whole, every event once.
    std::set<std::string> events;
    std::istringstream lines(delivered);
    for (std::string line; std::getline(lines, line);) {
        const auto attributes = line.find("{\"attributes\":{\"n\":\"");
        const auto type = line.find(",\"type\":\"t");
        // A line cut at either end would lack its opening, its type or its closing brace. For an
        // empty line the first condition is already false, so back() isn't reached.
        ASSERT_TRUE(attributes == 0 && type != std::string::npos && line.back() == '}') << line;
        // Builds a key from thread and index, leaving out the fields between them. For thread 2
        // and index 17 it joins the part from type t2 to the end with the start of the line up to
        // n 17. The set drops repeats, so 400 keys from 400 lines mean that each event arrived
        // once.
        events.insert(line.substr(type) + line.substr(0, line.find('}')));
    }
    EXPECT_EQ(events.size(), static_cast<std::size_t>(kThreads * kEventsEach));
}

TEST_F(StdEventsTrackingTest, UnreachableOrMissingEndpointKeepsTheEvents) {
    tracking.configure(5, config);
    tracking.init(eventsPath().toStdString());
    tracking.trackEvent("first", {});
    const std::string recorded = readFile(eventsPath());
    {
        test::LogCapture log;
        // No stub is started in this test, so the config has no endpoint and the flush fails with
        // 1001.
        EXPECT_EQ(flush(tracking), 1001);
        EXPECT_TRUE(log.contains(logging::ERROR,
                                 "Cannot upload tracked events to RaZ as RaZ endpoint was not specified"));
    }
    // A plain http endpoint is a configuration error, 1002. The https one below passes that check
    // and fails on connecting, with the same code as a server error.
    config->set("eventsTrackingEndpoint", "http://127.0.0.1:1/track");
    EXPECT_EQ(flush(tracking), 1002);
    config->set("eventsTrackingEndpoint", "https://127.0.0.1:1/track");
    EXPECT_EQ(flush(tracking), 2012);
    // Compared only after all three failures, so none of them may drop, repeat or reorder a line.
    EXPECT_EQ(readFile(eventsPath()), recorded);
}

TEST_F(StdEventsTrackingTest, OneSinkPerFile) {
    tracking.configure(1, config);
    tracking.init(eventsPath().toStdString());
    {
        test::LogCapture log;
        // The second init with the same path only warns. Had it added another sink, the event
        // below would be written twice.
        tracking.init(eventsPath().toStdString());
        EXPECT_TRUE(log.contains(logging::WARN, "Events file " + eventsPath().toStdString() + " already initialized"));
    }
    tracking.trackEvent("once", {});
    const std::string once = readFile(eventsPath());
    EXPECT_EQ(std::count(once.begin(), once.end(), '\n'), 1);

    // Moving to another file closes the first: another tracker may then take it.
    tracking.init(directory.filePath(QStringLiteral("second.log")).toStdString());
    StdEventsTracking other{[this] { return now; }};
    other.configure(1, config);
    test::LogCapture log;
    other.init(eventsPath().toStdString());
    // The prefix alone is searched for, so a warning about either file would fail the test.
    EXPECT_FALSE(log.contains(logging::WARN, "Events file"));
    other.trackEvent("other", {});
    tracking.trackEvent("second", {});
    EXPECT_NE(readFile(eventsPath()).find("\"type\":\"other\""), std::string::npos);
    EXPECT_EQ(readFile(eventsPath()).find("\"type\":\"second\""), std::string::npos);

    test::LogCapture failure;
    StdEventsTracking unopened;
    // The parent directory doesn't exist. Init logs the error without throwing, and the tracker
    // stays usable: its checksum is empty, as before init.
    unopened.init(directory.filePath(QStringLiteral("missing/dir/events.log")).toStdString());
    EXPECT_TRUE(failure.contains(logging::ERROR, "Failed to open event sink file "));
    EXPECT_EQ(unopened.checksum(), "");
}

}  // namespace
}  // namespace tlv::logic
