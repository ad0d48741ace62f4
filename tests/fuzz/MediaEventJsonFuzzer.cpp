// JSON request objects as the application hands them to the engine: read by JsonCpp, then
// checked member by member against the schemas of the event records.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/client/core/logic/records/JsonChecks.h"

#include <json/reader.h>

#include <map>
#include <memory>
#include <string>

namespace {

using Schema = std::map<std::string, Json::ValueType>;

// Together the three schemas name all eight JsonCpp value types, so each kind of type test is
// reached.
const Schema kSchemas[] = {
    {{"userId", Json::intValue}, {"isConnected", Json::booleanValue}, {"videoSinkId", Json::stringValue}},
    {{"ssrc", Json::uintValue}, {"fractionLoss", Json::intValue}, {"timestamp", Json::uintValue}},
    {{"layers", Json::arrayValue}, {"stats", Json::objectValue}, {"rate", Json::realValue}, {"none", Json::nullValue}},
};

void check(const Json::Value& value) {
    for (const Schema& schema : kSchemas) {
        // A marker that shows whether the checker wrote to the string: acceptance must leave it
        // alone, refusal must replace it with a non-empty reason.
        std::string error = "untouched";
        if (tlv::logic::checkJsonElements(error, schema, value)) {
            FUZZ_CHECK(error == "untouched");
        } else {
            FUZZ_CHECK(!error.empty() && error != "untouched");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and reused by later inputs; the caller owns what newCharReader returns, hence the
    // unique_ptr.
    static const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    const char* text = reinterpret_cast<const char*>(data);
    Json::Value value;
    std::string errors;
    if (!reader->parse(text, text + size, &value, &errors)) {
        return 0;
    }
    check(value);
    // getMemberNames must not be called on an array or scalar. For {"a":{"ssrc":1}} the root is
    // checked above, then the inner object here.
    if (value.isObject()) {
        for (const std::string& name : value.getMemberNames()) {
            check(value[name]);
        }
    }
    return 0;
}
