/*
 * Exercises the parsers that turn connection JSON and host:port text into records. The whole
 * descriptor gets the widest coverage: one full example, the defaults and the refusals; the TURN
 * list, the video stream and the endpoint text are then parsed on their own. Accepted input is
 * compared field by field, refused input by its exact message and error code. The tests share only
 * a constant and a small wrapper around it, so they can run in any order.
 */
#include "tlv_sdk/src/client/core/logic/records/ConnectionDescriptionHelpers.h"

#include "tlv_sdk/src/common/StratelException.h"
#include "tests/tlv_sdk/logic/records/JsonText.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tlv::logic::test {
namespace {

// A member without surrounding braces, so that it can be joined with others inside one object. It
// has no appId, which is why the parsed record is expected to hold 0 there.
const std::string kAuth = R"("authDetails": {"userId": 7, "salt": "s4lt", "expires": 1900000000, "signature": "ab12"})";

// The descriptor with the authentication details and `members` (a JSON member list).
Json::Value descriptor(const std::string& members) {
    // The comma is written only when something follows it, so `members` must come without a
    // leading comma or braces of its own.
    return parse("{" + kAuth + (members.empty() ? "" : ", " + members) + "}");
}

// The video and autopublish values differ from the defaults expected in the next test (1280x720 at
// 30 against 640x480 at 512), so a member the parser skipped cannot pass unnoticed.
TEST(ParseConnectionDescription, ReadsEveryMember) {
    const ConnectionDescription description = parseConnectionDescription(descriptor(
        R"("scopeId": "room-1", "autopublishAudio": true, "autopublishVideo": true,
           "videoStream": {"maxWidth": 1280, "maxHeight": 720, "maxFps": 30, "useAdaptation": false},
           "turnServers": [{"host": "relay", "port": 3478, "uname": "u", "passwd": "p", "type": "TCP"},
                           {"host": "relay2", "uname": "v", "passwd": "q", "type": "TLS"}],
           "auxEndpoint": "10.0.0.6:80")"));
    EXPECT_EQ(description.url, "");
    EXPECT_EQ(description.scopeId, "room-1");
    EXPECT_TRUE(description.autopublishAudio);
    EXPECT_TRUE(description.autopublishVideo);
    EXPECT_EQ(description.videoStream.maxWidth, 1280);
    EXPECT_EQ(description.videoStream.maxHeight, 720);
    EXPECT_EQ(description.videoStream.maxFps, 30);
    EXPECT_FALSE(description.videoStream.useAdaptation);
    EXPECT_EQ(description.authDetails.appId, 0);
    EXPECT_EQ(description.authDetails.userId, 7);
    EXPECT_EQ(description.authDetails.expires, 1900000000);
    EXPECT_EQ(description.authDetails.salt, "s4lt");
    EXPECT_EQ(description.authDetails.signature, "ab12");
    // This text is written anew from the parsed object, not cut from the input: the spaces are
    // gone and the names come in sorted order.
    EXPECT_EQ(description.authDetailsText, R"({"expires":1900000000,"salt":"s4lt","signature":"ab12","userId":7})");
    const auto& turn = description.transportSettings.turnServers;
    // ASSERT stops the test here, because indexing a shorter list below would be undefined
    // behaviour.
    ASSERT_EQ(turn.size(), 2u);
    EXPECT_EQ(turn[0].host, "relay");
    EXPECT_EQ(turn[0].port, 3478);
    // The type text becomes a number: TCP gives 1, and TLS on the second server gives 2.
    EXPECT_EQ(turn[0].type, 1);
    EXPECT_EQ(turn[0].uname, "u");
    EXPECT_EQ(turn[0].passwd, "p");
    // The second server has no port member; that is allowed and reads as 0.
    EXPECT_EQ(turn[1].port, 0);
    EXPECT_EQ(turn[1].type, 2);
    EXPECT_TRUE(description.hasAuxiliaryEndpoint);
    EXPECT_EQ(description.auxiliaryHost, "10.0.0.6");
    EXPECT_EQ(description.auxiliaryPort, 80);
    // No member of the descriptor sets this, so 3000 is what the record holds without input.
    EXPECT_EQ(description.connectionTimeout, 3000);
}

// A non-empty url wins over scopeId, which is then left empty: the second row keeps the url and
// drops s1. An empty url gives way to scopeId. The last row shows that a scopeId which is present
// but empty is accepted, whereas a descriptor with neither member is refused in the next test.
TEST(ParseConnectionDescription, TargetAndDefaults) {
    const struct {
        const char* members;
        const char* url;
        const char* scopeId;
    } cases[] = {
        {R"("url": "", "scopeId": "s1")", "", "s1"},
        {R"("url": "10.0.0.5:443/s2", "scopeId": "s1")", "10.0.0.5:443/s2", ""},
        {R"("scopeId": "")", "", ""},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.members);
        const ConnectionDescription description = parseConnectionDescription(descriptor(entry.members));
        EXPECT_EQ(description.url, entry.url);
        EXPECT_EQ(description.scopeId, entry.scopeId);
        // No row mentions the members checked from here on, so the same defaults must appear
        // whichever target was chosen.
        EXPECT_FALSE(description.autopublishAudio);
        EXPECT_FALSE(description.autopublishVideo);
        EXPECT_EQ(description.videoStream.maxWidth, 640);
        EXPECT_EQ(description.videoStream.maxHeight, 480);
        EXPECT_EQ(description.videoStream.maxFps, 512);
        EXPECT_TRUE(description.videoStream.useAdaptation);
        EXPECT_TRUE(description.transportSettings.turnServers.empty());
        EXPECT_FALSE(description.hasAuxiliaryEndpoint);
    }
}

// The type numbers in the messages are jsoncpp's ValueType: 1 is int, 2 is unsigned and 4 is
// string, so a userId of "7" reads "Got 4 but should be 1". Range is a separate check: 5000000000
// is positive and passes as unsigned, but does not fit the field, just as port 70000 exceeds
// 65535.
TEST(ParseConnectionDescription, RefusalsNameTheFault) {
    const std::string videoPrefix =
        "Cannot connect. Video stream was requested to be published but the videoStream property is invalid, ";
    // Stands before missing members and range faults too, not only wrong types. An unknown type
    // text is reported without it, and case matters there: TCP is accepted, tcp is not.
    const std::string turnPrefix = "TURN server description field has wrong type: ";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"{" + kAuth + "}", "Cannot connect as neither url nor scopeId parameter is specified"},
        {R"({"scopeId": "s"})", "Cannot connect as the authDetails property was not defined"},
        {R"({"scopeId": "s", "authDetails": {"userId": 7, "salt": "x", "expires": 1}})",
         "Cannot connect. The authDetails param given is invalid: Required JSON element not specified: signature"},
        {R"({"scopeId": "s", "authDetails": {"userId": "7", "salt": "x", "expires": 1, "signature": "y"}})",
         "Cannot connect. The authDetails param given is invalid: JSON element userId has wrong type. Got 4 but "
         "should be 1"},
        {R"({"scopeId": "s", "authDetails": 5})",
         "Cannot connect. The authDetails param given is invalid: The property is not an object"},
        // Checked even when no video is published; 0 and negative numbers are not unsigned.
        {"{" + kAuth +
             R"(, "scopeId": "s", "videoStream": {"maxWidth": 0, "maxHeight": 1, "maxFps": 1, "useAdaptation": true}})",
         videoPrefix + "JSON element maxWidth has wrong type. Got 1 but should be 2"},
        {"{" + kAuth +
             R"(, "scopeId": "s", "videoStream": {"maxWidth": 5, "maxHeight": -1, "maxFps": 1, "useAdaptation": true}})",
         videoPrefix + "JSON element maxHeight has wrong type. Got 1 but should be 2"},
        {"{" + kAuth +
             R"(, "scopeId": "s", "videoStream": {"maxWidth": 5000000000, "maxHeight": 1, "maxFps": 1, "useAdaptation": true}})",
         videoPrefix + "JSON element maxWidth is out of range"},
        {"{" + kAuth + R"(, "scopeId": "s", "turnServers": [{"host": "h", "uname": "u", "passwd": "p", "type": "tcp"}]})",
         "Invalid TURN type: tcp"},
        {"{" + kAuth +
             R"(, "scopeId": "s", "turnServers": [{"host": "h", "port": "80", "uname": "u", "passwd": "p", "type": "TCP"}]})",
         turnPrefix + "JSON element port has wrong type. Got 4 but should be 2"},
        {"{" + kAuth +
             R"(, "scopeId": "s", "turnServers": [{"host": "h", "port": 70000, "uname": "u", "passwd": "p", "type": "TCP"}]})",
         turnPrefix + "JSON element port is out of range"},
        {"{" + kAuth + R"(, "scopeId": "s", "turnServers": {"a": {"host": "h"}}})",
         turnPrefix + "Required JSON element not specified: passwd"},
        {"{" + kAuth + R"(, "scopeId": 5})", "Cannot connect as the scopeId parameter is not a string"},
        {"{" + kAuth + R"(, "scopeId": "s", "autopublishVideo": "yes"})",
         "Cannot connect as the autopublishVideo parameter is not a boolean"},
        {"[1]", "Cannot connect as the connection description is not an object"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        // Created before the call and outside the try block, so that it is still alive when the
        // log is examined after the catch.
        tlv::test::LogCapture log;
        try {
            parseConnectionDescription(parse(entry.text));
            // Reached only if nothing was thrown. ADD_FAILURE does not end the test, so the
            // remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const PluginException& error) {
            EXPECT_EQ(error.what(), entry.message);
            EXPECT_EQ(error.code(), 1002);
        }
        // Besides being thrown, the same message must reach the log at ERROR level.
        EXPECT_TRUE(log.contains(logging::ERROR, entry.message)) << log.text();
    }
}

// A turnServers value of an unusable kind counts as an empty list, not as an error, even when the
// top-level value is an array and has no named members at all. Faulty entries inside a usable
// container are still refused, as the table above shows.
TEST(ParseTurnServers, OddContainersGiveNoServers) {
    for (const char* text : {R"({"turnServers": "relay"})", R"({"turnServers": 5})", R"({})", "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(parseTurnServers(parse(text)).empty());
    }
    // Object members are read in name order.
    const auto servers = parseTurnServers(parse(
        R"({"turnServers": {"b": {"host": "second", "uname": "u", "passwd": "p", "type": "TLS"},
                            "a": {"host": "first", "uname": "u", "passwd": "p", "type": "TCP"}}})"));
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].host, "first");
    EXPECT_EQ(servers[1].host, "second");
}

TEST(ParseVideoStream, ReadsOrRefuses) {
    const media::VideoStreamSettings settings =
        parseVideoStream(parse(R"({"maxWidth": 320, "maxHeight": 240, "maxFps": 15, "useAdaptation": true})"));
    EXPECT_EQ(settings.maxWidth, 320);
    EXPECT_EQ(settings.maxHeight, 240);
    EXPECT_EQ(settings.maxFps, 15);
    EXPECT_TRUE(settings.useAdaptation);
    try {
        // Called directly, this parser puts a different prefix before the fault than
        // parseConnectionDescription does for its videoStream member, though the code is 1002 in
        // both.
        parseVideoStream(parse(R"({"maxWidth": 320, "maxHeight": 240, "maxFps": 15})"));
        ADD_FAILURE() << "accepted";
    } catch (const PluginException& error) {
        // Both sides are character pointers, so EXPECT_EQ would compare addresses instead of text.
        EXPECT_STREQ(error.what(),
                     "Error parsing the Video stream object. Invalid format or missing data: Required JSON element not "
                     "specified: useAdaptation");
        EXPECT_EQ(error.code(), 1002);
    }
}

TEST(ParseStreamerHostPort, SplitsOrRefuses) {
    const std::string malformed = "Got malformed host:port string from streamer resolver, or endpoint is None";
    const std::string badPort = "Got port string from streamer resolver";
    const struct {
        const char* text;
        const char* host;
        int port;
        // Empty when the text must be accepted, otherwise the message expected from the exception.
        std::string error;
    } cases[] = {
        {"10.0.0.5:443", "10.0.0.5", 443, ""},
        {"10.0.0.5::443", "10.0.0.5", 443, ""},
        {":443", "", 443, ""},
        {"h:+80", "h", 80, ""},
        {"h:-1", "h", 65535, ""},
        {"h:65535", "h", 65535, ""},
        {"h:0", "h", 0, ""},
        {"h:", "", 0, badPort},
        {"h:65536", "", 0, badPort},
        {"h:99999999999999999999", "", 0, badPort},
        {"h:8o", "", 0, badPort},
        {"h:+", "", 0, badPort},
        {"h: 80", "", 0, badPort},
        {"h", "", 0, malformed},
        {"", "", 0, malformed},
        {"a:b:80", "", 0, malformed},
        {"[::1]:80", "", 0, malformed},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        tlv::test::LogCapture log;
        try {
            const StreamerEndpoint endpoint = parseStreamerHostPort(entry.text);
            // Getting here means the text was accepted, so a row that expects an error fails on
            // this line. Conversely, a row with an empty error fails in the catch block if its
            // text is refused.
            EXPECT_EQ(entry.error, "");
            EXPECT_EQ(endpoint.host, entry.host);
            EXPECT_EQ(endpoint.port, entry.port);
        } catch (const LogicException& error) {
            EXPECT_EQ(error.what(), entry.error);
            EXPECT_EQ(error.code(), 1006);
        }
        // Unlike parseConnectionDescription, this parser must log nothing, whether it accepts or
        // refuses the text.
        EXPECT_EQ(log.text(), "");
    }
}

}  // namespace
}  // namespace tlv::logic::test
