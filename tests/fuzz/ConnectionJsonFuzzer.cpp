// Connection descriptors from the application and streamer resolver answers from the network:
// the same JSON text goes through the descriptor parser, the resolver answer reader and the
// host:port splitter. Each either succeeds or throws the engine's own exception.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/client/core/logic/records/ConnectionDescriptionHelpers.h"
#include "tlv_sdk/src/client/core/logic/service/ResolverAnswer.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <json/reader.h>

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    tlv::logic::ConnectionDescription answered;
    try {
        tlv::logic::readResolverAnswer(text, answered);
    } catch (const tlv::StratelException&) {
    }
    try {
        tlv::logic::parseStreamerHostPort(text);
    } catch (const tlv::StratelException&) {
    }

    static const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        return 0;
    }
    try {
        const tlv::logic::ConnectionDescription description = tlv::logic::parseConnectionDescription(value);
        // An explicit URL wins: the scope id then comes from it, not from the descriptor.
        FUZZ_CHECK(description.url.empty() || description.scopeId.empty());
        FUZZ_CHECK(!description.authDetailsText.empty());
    } catch (const tlv::StratelException&) {
    }
    try {
        tlv::logic::parseVideoStream(value);
    } catch (const tlv::StratelException&) {
    }
    return 0;
}
