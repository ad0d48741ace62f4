#include "tlv_sdk/src/client/core/logic/records/ServiceMessages.h"

#include <memory>

#include <json/reader.h>
#include <json/writer.h>

#include "tlv_sdk/src/common/StratelException.h"

namespace zeb::sstub {

namespace {

const char* const kResponseUnreadable = "Failed to parse service response. Internal error";
// Documents of this interface nest a few levels; far deeper ones are refused.
constexpr int kMaxJsonNesting = 100;

std::string messageText(const Json::Value& document) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, document) + "\n";
}

}  // namespace

bool readJson(const std::string& text, Json::Value& document) {
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = kMaxJsonNesting;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &document, &errors);
    } catch (const Json::Exception&) {
        return false;  // the reader raises when the nesting limit is passed
    }
}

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

void parseRequest(const std::string& text, TLVServiceRequest& request) {
    const auto refuse = [](const char* reason) {
        throw tlv::StratelException(std::string("Cannot process the request as the request \"") + reason + "\"");
    };
    Json::Value document;
    if (!readJson(text, document) || !document.isObject()) {
        refuse("string contains invalid JSON syntax errors.");
    }
    if (!document.isMember("id")) {
        refuse("does not contain the id property.");
    }
    if (!document.isMember("methodName")) {
        refuse("does not contain the method property.");
    }
    if (!document.isMember("params")) {
        refuse("does not contain the params property.");
    }
    const Json::Value& id = document["id"];
    const Json::Value& methodName = document["methodName"];
    if (!id.isConvertibleTo(Json::stringValue) || !methodName.isConvertibleTo(Json::stringValue)) {
        refuse("id and method properties must be strings.");
    }
    request.id = id.asString();
    request.methodName = methodName.asString();
    request.params = document["params"];
    if (!request.params.isNull() && !request.params.isArray()) {
        refuse("params property is not an array");
    }
}

TLVServiceResponse parseResponse(const std::string& text) {
    Json::Value document;
    TLVServiceResponse response;
    try {
        if (!readJson(text, document) || !document.isObject()) {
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
    if (!readJson(text, document)) {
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
