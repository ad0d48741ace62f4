/*
 * Checks the text form of service responses and the reading of responses and events. A response
 * with a bad member still yields a record as long as its id is usable, while an event with a
 * missing or wrongly typed member is refused with an exact message.
 */
#include "tlv_sdk/src/client/core/logic/records/ServiceMessages.h"

#include <gtest/gtest.h>

#include "tlv_sdk/src/common/StratelException.h"

namespace zeb::sstub {
namespace {

// Names come out sorted and the text ends with a newline. Members left unset are still written:
// the failure never sets status or result, which appear as false and null.
TEST(ServiceMessagesTest, ResponsesCarryAllFiveMembers) {
    TLVServiceResponse success;
    success.id = "3";
    success.status = true;
    success.result = "3.0.2.10";
    TLVServiceResponse failure;
    failure.id = "-2";
    failure.errorCode = 1002;
    failure.errorMessage = "Invalid port";
    EXPECT_EQ(toText(success), R"({"errorCode":0,"errorMessage":"","id":"3","result":"3.0.2.10","status":true})" "\n");
    EXPECT_EQ(toText(failure),
              R"({"errorCode":1002,"errorMessage":"Invalid port","id":"-2","result":null,"status":false})" "\n");
}

TEST(ServiceMessagesTest, ResponsesAreReadLeniently) {
    const TLVServiceResponse bare = parseResponse(R"({"id":"4"})");
    EXPECT_EQ(bare.id, "4");
    EXPECT_FALSE(bare.status);
    EXPECT_EQ(bare.errorCode, 0);
    EXPECT_TRUE(bare.result.isNull());

    // An id is all a caller needs to be told that its answer could not be read.
    const TLVServiceResponse unreadable = parseResponse(R"({"id":"5","status":true,"errorMessage":[1]})");
    // The errorMessage in the text is an array, so reading it fails. The status of true is then
    // not kept: the caller gets its id back with a failed answer and code -1.
    EXPECT_EQ(unreadable.id, "5");
    EXPECT_FALSE(unreadable.status);
    EXPECT_EQ(unreadable.errorCode, -1);
    EXPECT_EQ(unreadable.errorMessage, "Failed to parse service response. Internal error");

    // Here no id can be had: the text is empty, broken or an array, or the id is an object. With
    // no caller to address, reading throws.
    for (const char* text : {"", "{", "[]", R"({"id":{}})"}) {
        EXPECT_THROW(parseResponse(text), tlv::StratelException) << text;
    }
}

TEST(ServiceMessagesTest, EventsNeedANameAndObjectParams) {
    // Null params count as present and are accepted, whereas leaving params out is refused in the
    // table below.
    EXPECT_EQ(parseEvent(R"({"event":"onMicGain","params":null})").name, "onMicGain");
    EXPECT_EQ(parseEvent(R"({"event":"onMicGain","params":{"gain":2}})").params["gain"].asInt(), 2);
    // Absent and unusable are told apart: an array has no event member and gives "missing", while
    // a null event is there but is not a string and gives "invalid".
    const std::vector<std::pair<std::string, std::string>> refused{
        {"{", "Cannot parse the TLVEvent as there are JSON errors"},
        {"[]", "Cannot parse the TLVEvent as the event property name is missing"},
        {R"({"event":null,"params":{}})", "Cannot parse the TLVEvent as the event property name is invalid (not a string"},
        {R"({"event":"onMicGain"})", "Cannot parse the TLVEvent as the event params property is missing"},
        {R"({"event":"onMicGain","params":"x"})",
         "Cannot parse the TLVEvent as the event params property is invalid (not an object)"},
    };
    for (const auto& [text, message] : refused) {
        try {
            parseEvent(text);
            ADD_FAILURE() << text;
        } catch (const tlv::StratelException& error) {
            EXPECT_EQ(error.what(), message) << text;
            EXPECT_EQ(error.code(), -1);
        }
    }
}

}  // namespace
}  // namespace zeb::sstub
