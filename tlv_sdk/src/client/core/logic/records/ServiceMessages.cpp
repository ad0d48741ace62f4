#include "tlv_sdk/src/client/core/logic/records/ServiceMessages.h"

#include <memory>

#include <json/reader.h>
#include <json/writer.h>

#include "tlv_sdk/src/common/StratelException.h"

namespace zeb::sstub {

namespace {

const char* const kResponseUnreadable = "Failed to parse service response. Internal error";

std::string messageText(const Json::Value& document) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, document) + "\n";
}

bool parseJson(const std::string& text, Json::Value& document) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &document, &errors);
}

}  // namespace

std::string toText(const TLVServiceRequest& request) {
    Json::Value document(Json::objectValue);
    document["id"] = request.id;
    document["methodName"] = request.methodName;
    document["params"] = request.params;
    return messageText(document);
}

std::string toText(const TLVServiceResponse& response) {
    Json::Value document(Json::objectValue);
    document["id"] = response.id;
    document["status"] = response.status;
    document["errorCode"] = response.errorCode;
    document["errorMessage"] = response.errorMessage;
    document["result"] = response.result;
    return messageText(document);
}

std::string toText(const TLVServiceEvent& event) {
    Json::Value document(Json::objectValue);
    document["event"] = event.name;
    document["params"] = event.params;
    return messageText(document);
}

TLVServiceResponse parseResponse(const std::string& text) {
    Json::Value document;
    TLVServiceResponse response;
    try {
        if (!parseJson(text, document) || !document.isObject()) {
            throw tlv::StratelException(kResponseUnreadable);
        }
        response.id = document["id"].asString();
    } catch (const Json::Exception&) {
        throw tlv::StratelException(kResponseUnreadable);
    }
    try {
        response.status = document["status"].asBool();
        response.errorCode = document["errorCode"].asInt();
        response.errorMessage = document["errorMessage"].asString();
        response.result = document["result"];
    } catch (const Json::Exception&) {
        response.status = false;
        response.errorCode = tlv::error_code::kUnspecified;
        response.errorMessage = kResponseUnreadable;
        response.result = Json::Value();
    }
    return response;
}

TLVServiceEvent parseEvent(const std::string& text) {
    Json::Value document;
    if (!parseJson(text, document)) {
        throw tlv::StratelException("Cannot parse the TLVEvent as there are JSON errors");
    }
    if (!document.isObject() || !document.isMember("event")) {
        throw tlv::StratelException("Cannot parse the TLVEvent as the event property name is missing");
    }
    if (!document["event"].isString()) {
        throw tlv::StratelException("Cannot parse the TLVEvent as the event property name is invalid (not a string");
    }
    if (!document.isMember("params")) {
        throw tlv::StratelException("Cannot parse the TLVEvent as the event params property is missing");
    }
    const Json::Value& params = document["params"];
    if (!params.isNull() && !params.isObject()) {
        throw tlv::StratelException(
            "Cannot parse the TLVEvent as the event params property is invalid (not an object)");
    }
    return TLVServiceEvent{document["event"].asString(), params};
}

}  // namespace zeb::sstub
