#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

// The three JSON documents between the C API side and the plug-in service: requests go in,
// responses (one per answered request) and events come back. Every document is written
// compactly and ends with a newline that its length counts.
namespace zeb::sstub {

// How the service hands a response or an event to its host. The text is not NUL-terminated
// and lives only during the call.
using ServiceMessageCallback = void (*)(const char* json, unsigned length, void* opaque);

struct TLVServiceRequest {
    std::string id;
    std::string methodName;
    Json::Value params;  // an array, or null for no params
};

struct TLVServiceResponse {
    std::string id;
    bool status = false;
    std::int32_t errorCode = 0;
    std::string errorMessage;
    Json::Value result;
};

struct TLVServiceEvent {
    std::string name;
    Json::Value params;
};

// Reads one JSON document. False for a syntax error and for nesting deeper than any document
// of this interface needs, which also keeps the recursive reader off the end of a small
// caller's stack; never throws.
bool readJson(const std::string& text, Json::Value& document);

std::string toText(const TLVServiceRequest& request);
std::string toText(const TLVServiceResponse& response);
std::string toText(const TLVServiceEvent& event);

// Fills `request` as far as the checks get and raises tlv::StratelException -1 naming the
// first failed one; only a failed "params" check leaves the id filled.
void parseRequest(const std::string& text, TLVServiceRequest& request);

// Members are read leniently (missing: empty, false or 0). Text that is no JSON object, or
// whose "id" cannot be read, raises tlv::StratelException -1; a readable id with other
// members that cannot be read yields a failed response for that id, so that its caller
// still gets an answer.
TLVServiceResponse parseResponse(const std::string& text);

// Raises tlv::StratelException -1 naming the first failed check.
TLVServiceEvent parseEvent(const std::string& text);

}  // namespace zeb::sstub
