#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <json/value.h>

#include "tlv_sdk/src/client/core/logic/adapter/CallResult.h"
#include "tlv_sdk/src/client/core/logic/adapter/StratelServiceFacade.h"

namespace tlv::logic {

class TLVServiceAdapter;

// Tests one method's positional params, calls the facade and answers a JSON value; a
// failure is thrown, parameter errors as PluginException 1002.
using MethodHandler = std::function<Json::Value(const std::shared_ptr<StratelServiceFacade>& facade,
                                                const Json::Value& params, const CallResult& call,
                                                TLVServiceAdapter& adapter)>;

struct MethodEntry {
    MethodHandler handler;
    bool answersLater = false;  // the dispatcher sends nothing when the handler returns
};

// Every service method by name; built once per process.
const std::map<std::string, MethodEntry>& methodTable();

}  // namespace tlv::logic
