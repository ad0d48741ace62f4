/*
 * Checks the JSON written for user events and media statistics. A filled user event is compared
 * whole with a stored JSON file. For statistics, one test checks which members are written for
 * each kind of stream and another checks selected values, both using records from the same helper
 * that differ only in media kind and direction.
 */
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "tests/support/TestPaths.h"
#include "tlv_sdk/src/client/core/logic/records/RecordJson.h"

namespace tlv::logic::test {
namespace {

Json::Value readJsonFile(const std::string& name) {
    std::ifstream file(test_paths::source("tests/tlv_sdk/logic/records/" + name));
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    // A file that cannot be read or parsed fails the test here with its name, but the function
    // still returns, so expect a mismatch in the caller as well.
    EXPECT_TRUE(Json::parseFromStream(builder, file, &value, &errors)) << name << ": " << errors;
    return value;
}

std::set<std::string> memberNames(const Json::Value& object) {
    const auto names = object.getMemberNames();
    // A set makes the comparison independent of the order in which the names are returned.
    return {names.begin(), names.end()};
}

TEST(UserEventJson, MatchesTheGoldenForm) {
    UserEvent user;
    // Needs more than 32 bits (the unsigned maximum is 4294967295), so an id narrowed on the way
    // would come out changed.
    user.userId = 1234567890123;
    user.ssrcs = {1, 2, 3, 4};
    user.isConnected = true;
    user.audioPublished = true;
    user.videoSinkId = "TolvioRenderer3";
    user.streamerFlag = true;
    // Equality of Json::Value covers the stored type of each member as well as its value.
    EXPECT_EQ(userEventToJson(user), readJsonFile("user_event.json"));
}

TEST(UserEventJson, NewRecordWritesEmptySinkIds) {
    const Json::Value json = userEventToJson(UserEvent{});
    EXPECT_EQ(json["userId"].asInt64(), -1);
    // The type is checked separately because asString() also gives an empty text for null, which
    // must not be written here.
    EXPECT_TRUE(json["videoSinkId"].isString());
    EXPECT_EQ(json["videoSinkId"].asString(), "");
    EXPECT_TRUE(json["screenSinkId"].isString());
}

// Fills fields that do not belong to the requested stream as well, so a member that must be left
// out is absent because of the kind and direction, not because its field was unset.
media::MediaStats sample(std::int32_t mediaKind, std::int32_t direction) {
    media::MediaStats stats;
    stats.userId = 5;
    // Above the signed 32-bit maximum of 2147483647, so it has to be written as a wider number;
    // the last test reads it back.
    stats.ssrc = 4000000000;
    stats.mediaKind = mediaKind;
    stats.direction = direction;
    stats.timestamp = 1700000000123456;
    stats.netBps = 1;
    stats.timeA = 2;
    stats.fractionLoss = 3;
    stats.rtt = 4;
    stats.cumulativePacketLoss = 5;
    stats.interarrivalJitter = 6;
    stats.layer = 7;
    stats.maxJitter = 8;
    stats.fps = 9;
    stats.audioDelay = 10;
    stats.processingTime = 11;
    stats.width = 12;
    stats.height = 13;
    stats.avOffset = -14;
    stats.totalKbps = 15;
    stats.cpu = 16;
    stats.totalCpu = 17;
    stats.psnr = 18;
    stats.queueDelay = 19;
    stats.quality = 20;
    stats.valueC = 21;
    return stats;
}

// Kind 0 is audio, while 1 and 2 both take the video members; direction 0 is uplink and 1 is
// downlink. Audio downlink adds 2 members to the 9 common ones for 11. Video adds 5, then avOffset
// on downlink for 15, or six more on uplink for 20.
TEST(MediaStatsJson, MembersDependOnKindAndDirection) {
    const std::set<std::string> common = {"userId",
                                          "ssrc",
                                          "direction",
                                          "timestamp",
                                          "netBps",
                                          "fractionLoss",
                                          "rtt",
                                          "cumulativePacketLoss",
                                          "interarrivalJitter"};
    const auto with = [&common](std::initializer_list<const char*> extra) {
        // Works on a copy, so the names added for one case do not leak into the next.
        std::set<std::string> names = common;
        names.insert(extra.begin(), extra.end());
        return names;
    };
    const std::set<std::string> video = with({"layer", "fps", "processingTime", "width", "height"});
    struct Case {
        const char* what;
        std::int32_t mediaKind, direction;
        std::set<std::string> members;
    };
    const Case cases[] = {
        {"audio uplink", 0, 0, common},
        {"audio downlink", 0, 1, with({"maxJitter", "audioDelay"})},
        {"video downlink", 1, 1,
         with({"layer", "fps", "processingTime", "width", "height", "avOffset"})},
        {"video uplink", 2, 0,
         with({"layer", "fps", "processingTime", "width", "height", "totalKbps", "cpu", "totalCpu",
               "psnr", "queueDelay", "quality"})},
    };
    // Matched to `cases` by index, and the loop runs over the length of `cases`: a case added
    // there needs its count here at the same position, or the loop reads past the end.
    const std::size_t expectedCounts[] = {9, 11, 15, 20};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Json::Value json = mediaStatsToJson(sample(cases[i].mediaKind, cases[i].direction));
        EXPECT_EQ(memberNames(json), cases[i].members) << cases[i].what;
        EXPECT_EQ(json.size(), expectedCounts[i]) << cases[i].what;
    }
}

TEST(MediaStatsJson, SharedPlacesTakeTheMeaningOfTheStream) {
    const Json::Value audio = mediaStatsToJson(sample(0, 1));
    EXPECT_EQ(audio["maxJitter"].asInt(), 8);
    EXPECT_EQ(audio["audioDelay"].asInt(), 10);
    const Json::Value video = mediaStatsToJson(sample(1, 1));
    EXPECT_EQ(video["avOffset"].asInt(), -14);
    EXPECT_EQ(video["ssrc"].asInt64(), 4000000000);
    EXPECT_EQ(video["timestamp"].asInt64(), 1700000000123456);
    EXPECT_TRUE(video["timestamp"].isInt64());
}

}  // namespace
}  // namespace tlv::logic::test
