/*
 * Checks the comparison of a JSON object with a map from member name to expected jsoncpp type,
 * which reports the first mismatch as text. A table covers values parsed from text, and a separate
 * test covers a number built in code, because the two can store the same number under different
 * types.
 */
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tlv_sdk/src/client/core/logic/records/JsonChecks.h"
#include "tests/tlv_sdk/logic/records/JsonText.h"

namespace tlv::logic::test {
namespace {

struct CheckCase {
    const char* what;
    Json::Value value;
    // The map sorts its names, so the order in which a case lists them does not matter: one case
    // lists b before a, yet the fault in a is reported.
    std::map<std::string, Json::ValueType> expected;
    bool accepted;
    const char* error;  // text left in the error string
};

TEST(CheckJsonElements, AcceptsOrNamesTheFirstFault) {
    const CheckCase cases[] = {
        {"not an object", parse("[1]"), {}, false, "The property is not an object"},
        {"all present",
         parse(R"({"a": "x", "b": true, "c": -3})"),
         {{"a", Json::stringValue}, {"b", Json::booleanValue}, {"c", Json::intValue}},
         true,
         "untouched"},
        {"missing member",
         parse(R"({"a": "x"})"),
         {{"a", Json::stringValue}, {"b", Json::intValue}},
         false,
         "Required JSON element not specified: b"},
        {"wrong type",
         parse(R"({"a": 1})"),
         {{"a", Json::stringValue}},
         false,
         "JSON element a has wrong type. Got 1 but should be 4"},
        {"first fault in name order",
         parse(R"({"a": 1, "b": 2})"),
         {{"b", Json::stringValue}, {"a", Json::booleanValue}},
         false,
         "JSON element a has wrong type. Got 1 but should be 5"},
        {"parsed positive number counts as unsigned",
         parse(R"({"n": 5})"),
         {{"n", Json::uintValue}},
         true,
         "untouched"},
        {"zero is not unsigned",
         parse(R"({"n": 0})"),
         {{"n", Json::uintValue}},
         false,
         "JSON element n has wrong type. Got 1 but should be 2"},
        {"negative is not unsigned",
         parse(R"({"n": -3})"),
         {{"n", Json::uintValue}},
         false,
         "JSON element n has wrong type. Got 1 but should be 2"},
    };
    for (const CheckCase& c : cases) {
        // A marker that lets the accepted cases prove that success leaves the error string as it
        // was.
        std::string error = "untouched";
        EXPECT_EQ(checkJsonElements(error, c.expected, c.value), c.accepted) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

// A 0 parsed from text is stored as a signed int and refused in the table above. Json::UInt(0)
// carries the unsigned type itself, so it passes although it is not positive.
TEST(CheckJsonElements, AnyValueStoredUnsignedIsUnsigned) {
    Json::Value value(Json::objectValue);
    value["n"] = Json::Value(Json::UInt(0));
    std::string error;
    EXPECT_TRUE(checkJsonElements(error, {{"n", Json::uintValue}}, value));
}

}  // namespace
}  // namespace tlv::logic::test
