/*
 * Parses a request, blanks the secret params by method name and writes the tree back as JSON
 * without indentation, so the log shows a normalized text and not the received bytes.
 */
#include "tlv_sdk/src/client/core/logic/adapter/RequestLogText.h"

#include <json/writer.h>

#include "tlv_sdk/src/client/core/logic/records/ServiceMessages.h"

namespace tlv::logic {

namespace {

const char* const kRedacted = "[redacted]";

void redact(Json::Value& value) {
    // A null stays null, so the log still tells an absent value from a hidden one.
    if (!value.isNull()) {
        value = kRedacted;
    }
}

}  // namespace

std::string requestLogText(const std::string& text) {
    Json::Value request;
    if (!zeb::sstub::readJson(text, request) || !request.isObject()) {
        return "(" + std::to_string(text.size()) + " bytes, not a JSON object)";
    }
    // Indexing a non-const object adds missing members as null: {} is logged with both names set
    // to null.
    const Json::Value& method = request["methodName"];
    Json::Value& params = request["params"];
    if (method.isString() && params.isArray()) {
        const std::string name = method.asString();
        if ((name == "connect" || name == "networkTest") && params.size() > 0 && params[0].isObject() &&
            params[0].isMember("authDetails")) {
            redact(params[0]["authDetails"]);
        } else if (name == "setProxyCredentials" || name == "setProxyCredentialsNoResp") {
            for (Json::Value& element : params) {
                redact(element);
            }
        }
    }
    Json::StreamWriterBuilder writerBuilder;
    writerBuilder["indentation"] = "";
    return Json::writeString(writerBuilder, request);
}

}  // namespace tlv::logic
