/*
 * Maps method names to handlers that check their JSON params by position, convert them, call the
 * facade and return the JSON value of the answer. The checks run before the facade call, so params
 * they refuse never reach it. A handler whose real outcome comes later returns a null value and
 * gives the facade a completion built from the call record and a weak reference to the adapter.
 * The table is built once, on first use, and is only read after that.
 */
#include "tlv_sdk/src/client/core/logic/adapter/ServiceMethods.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include "tlv_sdk/src/client/core/logic/adapter/DeferredCompletions.h"
#include "tlv_sdk/src/client/core/logic/adapter/TLVServiceAdapter.h"
#include "tlv_sdk/src/client/core/logic/records/ConnectionDescriptionHelpers.h"
#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/common/Log.h"

namespace tlv::logic {

namespace {

using Facade = std::shared_ptr<StratelServiceFacade>;

const char* const kNotEnough = "Not enough params given";
const char* const kScopeIdNotString = "Invalid scope id parameter - should be string";
const char* const kMediaTypeNotString = "Invalid media type parameter - should be string";
const char* const kEnabledNotBool = "Invalid \"enabled\" parameter - should be bool";

// Throws at the first rule that fails, so the order of the calls in a handler decides which
// message the caller sees. The count must be checked before the kind of a param, or a missing one
// would be reported as having the wrong kind.
void require(bool condition, const std::string& message) {
    if (!condition) {
        throw PluginException(message, error_code::kInvalidArgument);
    }
}

// Params that are no array, such as an object or null, count as empty: methods that need a param
// then refuse them as missing, and methods that need none accept them.
Json::ArrayIndex count(const Json::Value& params) { return params.isArray() ? params.size() : 0; }

// The const reference matters: indexing a non-const array past its end would grow it. Check the
// count first, since an object cannot be indexed by number.
const Json::Value& at(const Json::Value& params, Json::ArrayIndex index) { return params[index]; }

// A number without fraction or exponent in the signed 64-bit range.
bool isInteger(const Json::Value& value) {
    // The stored type is tested because isInt64 alone also accepts a whole real such as 5.0, which
    // is refused here. A positive number may be stored as unsigned, hence the second half:
    // 9223372036854775808 is one above the signed maximum and fails it.
    return value.type() == Json::intValue || (value.type() == Json::uintValue && value.isInt64());
}

// Null stands for an object left out; what it then means is up to the code that reads it.
bool isObjectOrNull(const Json::Value& value) { return value.isObject() || value.isNull(); }

// Out of the 32-bit range the conversion throws, which is answered with code -1.
std::int32_t toInt32(const Json::Value& value) { return value.asInt(); }

// The one string param of a method: missing and kind messages of its own.
std::string onlyString(const Json::Value& params, const char* missing, const char* invalid) {
    // Only the first param is read, and further ones are ignored without an error.
    require(count(params) > 0, missing);
    require(at(params, 0).isString(), invalid);
    return at(params, 0).asString();
}

std::int32_t onlyInt32(const Json::Value& params, const char* missing, const char* invalid) {
    require(count(params) > 0, missing);
    // This check covers the 64-bit range and the conversion after it the 32-bit one, so 5000000000
    // passes here and fails in toInt32, with a different error than a text would get.
    require(isInteger(at(params, 0)), invalid);
    return toInt32(at(params, 0));
}

std::string scopeIdOf(const Json::Value& params, const char* missing) {
    return onlyString(params, missing, kScopeIdNotString);
}

// A decimal 32-bit number, as a whole text: an optional sign, then digits.
std::int32_t deviceIndex(const std::string& text) {
    const std::string message = "Invalid device id: " + text;
    // The position where the digits must start: 0 for "12", 1 for "-1". A lone "-" then fails the
    // size test, and " 5" fails the digit test, though strtoll by itself would skip the blank and
    // accept it.
    const std::size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    require(text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos, message);
    // strtoll reports overflow through errno and does not clear it on success, so an error left by
    // an earlier call would otherwise refuse a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Two kinds of excess are caught: a number too long for 64 bits sets errno, while 2147483648
    // parses well and is stopped by the comparison with the 32-bit maximum.
    require(errno == 0 && value >= std::numeric_limits<std::int32_t>::min() &&
                value <= std::numeric_limits<std::int32_t>::max(),
            message);
    return static_cast<std::int32_t>(value);
}

std::int32_t deviceIndexParam(const Json::Value& params) {
    return deviceIndex(onlyString(params, "Missing device id parameter", "Invalid device id parameter - should be string"));
}

// Publishing options are handed on as text.
std::string jsonValueToText(const Json::Value& value) {
    switch (value.type()) {
    case Json::intValue:
        // The conversion is a 32-bit one and throws instead of cutting off: 5000000000 fails here,
        // or in the unsigned case if it is stored as unsigned.
        return std::to_string(value.asInt());
    case Json::uintValue:
        return std::to_string(value.asUInt());
    case Json::realValue: {
        char text[32];
        // Nine significant digits are enough to restore a float exactly, but they also show its
        // rounding: 0.1 becomes "0.100000001", while 0.5 stays "0.5" and 30.0 becomes "30".
        std::snprintf(text, sizeof text, "%.*g", 9, static_cast<double>(value.asFloat()));
        return text;
    }
    case Json::stringValue:
        return value.asString();
    case Json::booleanValue:
        return value.asBool() ? "true" : "false";
    case Json::nullValue:
        // An option given as null is kept with an empty text, not dropped.
        return "";
    default:
        // Reached by arrays and objects. This is a different exception type from the one require
        // throws, so code that catches only PluginException does not see it.
        throw std::invalid_argument("Option values must be numbers, texts, booleans or null");
    }
}

// Shared by connect and networkTest, so both refuse a bad descriptor with the same messages. A
// null descriptor passes the check and is left to the parser.
ConnectionDescription descriptionParam(const Json::Value& params) {
    require(count(params) > 0, "Missing connection descriptor parameter");
    require(isObjectOrNull(at(params, 0)), "Invalid connection descriptor parameter - should be object");
    return parseConnectionDescription(at(params, 0));
}

void proxyServer(const Facade& facade, const Json::Value& params) {
    require(count(params) >= 3, kNotEnough);
    require(at(params, 0).isString(), "Invalid proxyType - should be string");
    require(at(params, 1).isString(), "Invalid host parameter - should be string");
    require(isInteger(at(params, 2)), "Invalid port parameter - should be integer");
    const std::int32_t port = toInt32(at(params, 2));
    // Must come before the cast to 16 bits, which would otherwise wrap: 65537 would become port 1.
    require(port >= 1 && port <= 65535, "Proxy server port must be in range 1-65535");
    facade->setProxyServer(at(params, 0).asString(), at(params, 1).asString(), static_cast<std::uint16_t>(port));
}

void proxyCredentials(const Facade& facade, const Json::Value& params) {
    require(count(params) >= 2, kNotEnough);
    require(at(params, 0).isString(), "Invalid username - should be string");
    require(at(params, 1).isString(), "Invalid password parameter - should be string");
    facade->setProxyCredentials(at(params, 0).asString(), at(params, 1).asString());
}

// Scope id and media type of publish and unpublish.
void scopeAndMediaType(const Json::Value& params) {
    // Only checks; the callers read both values themselves. The media type is tested for being a
    // text and not for being a known name, so an unknown one travels on to the facade.
    require(count(params) >= 2, "Wrong number of params given, scope id and media type are required");
    require(at(params, 0).isString(), kScopeIdNotString);
    require(at(params, 1).isString(), kMediaTypeNotString);
}

std::set<std::int64_t> senders(const Json::Value& value) {
    // Null gives an empty set, just as [] does, because iterating over null visits nothing. The
    // one text setAllowedSenders accepts is handled there before this call, so a string that
    // arrives here is refused.
    require(value.isNull() || value.isArray(), "Invalid senders parameter - should be array or string");
    std::set<std::int64_t> userIds;
    for (const Json::Value& item : value) {
        require(isInteger(item), "Invalid senders parameter - one of the items in array is not an integer");
        // Repeated ids merge in the set: [7, 7, 9] gives two senders.
        userIds.insert(item.asInt64());
    }
    return userIds;
}

// Each device's name, with the sound server's own name for it as "key" where it has one.
Json::Value audioDevices(const std::vector<media::ListedAudioDevice>& devices) {
    // Starts as an array so that having no devices is answered with [] and not with null.
    Json::Value list(Json::arrayValue);
    for (const media::ListedAudioDevice& device : devices) {
        Json::Value entry(Json::objectValue);
        entry["name"] = device.name;
        entry["key"] = device.key;
        list.append(entry);
    }
    return list;
}

using Handler = Json::Value (*)(const Facade&, const Json::Value&, const CallResult&, TLVServiceAdapter&);

// Every method logs its call first; the two whose calls are routine do not.
MethodEntry entry(const char* name, Handler handler, bool logged = true, bool answersLater = false) {
    // The handler is a plain function pointer, so the lambdas in the table cannot capture anything
    // and get all they need through their arguments. The name is captured as a pointer and has to
    // outlive the table, which the string literals passed by buildTable do.
    return MethodEntry{[name, handler, logged](const Facade& facade, const Json::Value& params, const CallResult& call,
                                               TLVServiceAdapter& adapter) {
                           if (logged) {
                               TLV_LOG_NOTE("Calling " << name);
                           }
                           return handler(facade, params, call, adapter);
                       },
                       answersLater};
}

std::map<std::string, MethodEntry> buildTable() {
    std::map<std::string, MethodEntry> table;
    const auto add = [&table](const char* name, Handler handler, bool logged = true, bool answersLater = false) {
        // emplace keeps the entry already present, so adding a name a second time has no effect
        // and gives no error.
        table.emplace(name, entry(name, handler, logged, answersLater));
    };

    add("getVersion", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        return Json::Value(f->getVersion());
    });
    add("setApplicationId", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        require(count(p) > 0, "Missing application id parameter");
        require(isInteger(at(p, 0)), "Invalid application id parameter - should be int");
        f->setApplicationId(at(p, 0).asInt64());
        return Json::Value();
    });
    add("getScreenCaptureSources", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        const std::int32_t width =
            onlyInt32(p, "Missing native width parameter", "Invalid native width parameter - should be int");
        Json::Value sources(Json::arrayValue);
        return f->getScreenCaptureSources(sources, width);
    });
    add("getVideoCaptureDeviceNames", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        // Cameras are answered as an object from id to label, unlike the arrays of the audio
        // lists. Two cameras with the same id would leave one member, with the later label.
        Json::Value cameras(Json::objectValue);
        for (const auto& [id, label] : f->getVideoCaptureDeviceNames()) {
            cameras[id] = label;
        }
        return cameras;
    });
    add("getVideoCaptureDevice", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        return Json::Value(f->getVideoCaptureDevice());
    });
    add("setVideoCaptureDevice", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        f->setVideoCaptureDevice(
            onlyString(p, "Missing device id parameter", "Invalid device id parameter - should be string"));
        return Json::Value();
    });
    add("getAudioCaptureDeviceNames", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        return audioDevices(f->getAudioCaptureDeviceNames());
    });
    add("getAudioCaptureDevice", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        // The index travels as text in both directions: the setter takes a string as well and
        // parses it with deviceIndex, so a value read here can be passed back unchanged.
        return Json::Value(std::to_string(f->getAudioCaptureDevice()));
    });
    add("setAudioCaptureDevice", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        f->setAudioCaptureDevice(deviceIndexParam(p));
        return Json::Value();
    });
    add("getAudioOutputDeviceNames", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        return audioDevices(f->getAudioOutputDeviceNames());
    });
    add("getAudioOutputDevice", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        // Text here too, to match what setAudioOutputDevice accepts.
        return Json::Value(std::to_string(f->getAudioOutputDevice()));
    });
    add("setAudioOutputDevice", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        f->setAudioOutputDevice(deviceIndexParam(p));
        return Json::Value();
    });
    add("getSpeakersVolume", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        return Json::Value(f->getSpeakersVolume());
    });
    add("setSpeakersVolume", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        f->setSpeakersVolume(onlyInt32(p, "Missing volume parameter", "Invalid volume parameter - should be int"));
        return Json::Value();
    });
    add("getMicrophoneVolume", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        return Json::Value(f->getMicrophoneVolume());
    });
    add("setMicrophoneVolume", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        f->setMicrophoneVolume(onlyInt32(p, "Missing volume parameter", "Invalid volume parameter - should be int"));
        return Json::Value();
    });
    add("getHostCpuDetails", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        Json::Value details(Json::objectValue);
        return f->getHostCpuDetails(details);
    });
    add("playTestSound", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        // Only a single text names a file; anything else plays the default sound.
        f->playTestSound(count(p) == 1 && at(p, 0).isString() ? at(p, 0).asString() : "");
        return Json::Value();
    });
    add("startLocalVideo", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        return Json::Value(f->startLocalVideo());
    });
    add(
        "stopLocalVideo",
        [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
            f->stopLocalVideo();
            return Json::Value();
        },
        false);
    add("connect", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        f->connect(descriptionParam(p));
        return Json::Value();
    });
    add("disconnect", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        f->disconnect(scopeIdOf(p, "Missing scope id parameter"));
        return Json::Value();
    });
    // The last two arguments mean that the call is logged and that it answers later. The null
    // returned by the handler is therefore not the outcome; that comes through the completion
    // handed to the facade.
    add(
        "deferredDisconnect",
        [](const Facade& f, const Json::Value& p, const CallResult& call, TLVServiceAdapter& adapter) {
            // A failed check throws before the completion is handed over, so a refused call cannot
            // also be answered later by the facade.
            require(count(p) >= 2, "Not enough parameters");
            require(at(p, 0).isString(), kScopeIdNotString);
            require(isInteger(at(p, 1)), "Invalid timeout parameter - should be integer");
            f->deferredDisconnect(at(p, 0).asString(), toInt32(at(p, 1)),
                                  reportDeferredResult(call, adapter.weak_from_this()));
            return Json::Value();
        },
        true, true);
    add("cancelDeferredDisconnect", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        f->cancelDeferredDisconnect(scopeIdOf(p, "Missing scope id parameter"));
        return Json::Value();
    });
    add(
        "networkTest",
        [](const Facade& f, const Json::Value& p, const CallResult& call, TLVServiceAdapter& adapter) {
            // The adapter has to be owned by a shared_ptr: otherwise weak_from_this yields an
            // empty reference and the completion would drop the result without a sign.
            f->networkTest(descriptionParam(p), reportNetworkTestResult(call, adapter.weak_from_this()));
            return Json::Value();
        },
        true, true);
    add("publish", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        scopeAndMediaType(p);
        std::map<std::string, std::string> options;
        // The options may be left out or null; both give an empty map, since a null value has no
        // member names.
        if (count(p) > 2) {
            const Json::Value& given = at(p, 2);
            require(isObjectOrNull(given), "Invalid options parameter - should be object");
            for (const std::string& name : given.getMemberNames()) {
                // All the values are converted before publish is called, so one nested array or
                // object stops the whole call. For example, {"a": 30, "b": true} is handed on as
                // "30" and "true".
                options[name] = jsonValueToText(given[name]);
            }
        }
        f->publish(at(p, 0).asString(), at(p, 1).asString(), options);
        return Json::Value();
    });
    add("unpublish", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        scopeAndMediaType(p);
        f->unpublish(at(p, 0).asString(), at(p, 1).asString());
        return Json::Value();
    });
    add("reconfigureVideo", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        require(count(p) >= 2, "Wrong number of params given, scope id and video stream are required");
        require(at(p, 0).isString(), kScopeIdNotString);
        require(isObjectOrNull(at(p, 1)), "Invalid video stream parameter - should be object");
        // Each call parses into a new object that is handed over as const, so a later
        // reconfiguration does not alter settings passed on earlier.
        f->reconfigureVideo(at(p, 0).asString(),
                            std::make_shared<const media::VideoStreamSettings>(parseVideoStream(at(p, 1))));
        return Json::Value();
    });
    add("startMeasuringStatistics", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        require(count(p) >= 2, kNotEnough);
        require(at(p, 0).isString(), kScopeIdNotString);
        require(isInteger(at(p, 1)), "Invalid interval parameter - should be integer");
        f->startMeasuringStatistics(at(p, 0).asString(), toInt32(at(p, 1)));
        return Json::Value();
    });
    add("stopMeasuringStatistics", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        f->stopMeasuringStatistics(scopeIdOf(p, "Missing scope id parameter"));
        return Json::Value();
    });
    add("monitorMicActivity", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        require(count(p) > 0, kNotEnough);
        // asBool alone would also convert numbers and null, turning 1 into true and null into
        // false; the kind check refuses both.
        require(at(p, 0).isBool(), kEnabledNotBool);
        f->monitorMicActivity(at(p, 0).asBool());
        return Json::Value();
    });
    add("monitorSpeechActivity", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        require(count(p) >= 2, kNotEnough);
        require(at(p, 0).isString(), kScopeIdNotString);
        require(at(p, 1).isBool(), kEnabledNotBool);
        f->monitorSpeechActivity(at(p, 0).asString(), at(p, 1).asBool());
        return Json::Value();
    });
    add("getLogFileTag", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        return Json::Value(f->getLogFileTag());
    });
    add("setProperty", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        require(count(p) >= 2, kNotEnough);
        require(at(p, 0).isString(), "Invalid key parameter - should be string");
        require(at(p, 1).isString(), "Invalid value parameter - should be string");
        const std::string key = at(p, 0).asString();
        try {
            // Only a failed lexical cast is translated; other exceptions from the facade leave the
            // handler as they are.
            f->setByKey(key, at(p, 1).asString());
        } catch (const boost::bad_lexical_cast&) {
            // A number or flag property given other text, or a number it does not take: as
            // invalid as any other bad value.
            throw PluginException("Invalid value for property " + key, error_code::kInvalidArgument);
        }
        return Json::Value();
    });
    add("getProperty", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        return Json::Value(f->getByKey(onlyString(p, kNotEnough, "Invalid key parameter - should be string")));
    });
    // Held in a variable so that two table entries can share the same checks and the same facade
    // call; the credentials handler below is shared in the same way.
    const Handler setProxyServer = [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        proxyServer(f, p);
        return Json::Value();
    };
    const Handler setProxyCredentials = [](const Facade& f, const Json::Value& p, const CallResult&,
                                           TLVServiceAdapter&) {
        proxyCredentials(f, p);
        return Json::Value();
    };
    add("setProxyServer", setProxyServer);
    add("setProxyCredentials", setProxyCredentials);
    // These two differ from their namesakes only in being marked as answering later. Their
    // handlers create no completion, so no result is posted from here on success, while bad params
    // still throw.
    add("setProxyServerNoResp", setProxyServer, true, true);
    add("setProxyCredentialsNoResp", setProxyCredentials, true, true);
    add("fetchConfig", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        f->fetchConfig(onlyString(p, kNotEnough, "Invalid configUrl - should be string"));
        return Json::Value();
    });
    add("setAllowedSenders", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        require(count(p) >= 3, kNotEnough);
        require(at(p, 0).isString(), kScopeIdNotString);
        require(at(p, 1).isString(), kMediaTypeNotString);
        const Json::Value& given = at(p, 2);
        if (given.isString() && given.asString() == "ALL") {
            return Json::Value();  // everybody stays allowed as before
        }
        // The sender list and the media type are both converted before the facade is entered, so
        // an error in either leaves the call unmade.
        f->setAllowedSenders(at(p, 0).asString(), senders(given), parseMediaType(at(p, 1).asString()));
        return Json::Value();
    });
    add("sendMessage", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        require(count(p) >= 2, kNotEnough);
        require(at(p, 0).isString(), kScopeIdNotString);
        require(at(p, 1).isString(), "Invalid message parameter - should be string");
        // Stays empty when only two params are given. A third one must be an integer, so an
        // explicit null is refused here, unlike the options of publish.
        std::optional<std::int64_t> recipient;
        if (count(p) > 2) {
            require(isInteger(at(p, 2)), "Invalid recipient id parameter - should be integer");
            recipient = at(p, 2).asInt64();
        }
        f->sendMessage(at(p, 0).asString(), at(p, 1).asString(), recipient);
        return Json::Value();
    });
    add("startEventsTracking", [](const Facade& f, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
        f->startEventsTracking(onlyString(p, kNotEnough, "Invalid events file parameter - should be string"));
        return Json::Value();
    });
    add("getEventsChecksum", [](const Facade& f, const Json::Value&, const CallResult&, TLVServiceAdapter&) {
        return Json::Value(f->getEventsChecksum());
    });
    add(
        "flushEvents",
        [](const Facade& f, const Json::Value& p, const CallResult& call, TLVServiceAdapter& adapter) {
            require(count(p) >= 2, kNotEnough);
            require(at(p, 0).isString(), "Invalid signature parameter - should be string");
            require(isInteger(at(p, 1)), "Invalid expiryTimestamp parameter - should be integer");
            // The timestamp is kept at 64 bits; going through toInt32 would throw for values above
            // 2147483647.
            f->flushEvents(at(p, 0).asString(), at(p, 1).asInt64(),
                           reportDeferredResult(call, adapter.weak_from_this()));
            return Json::Value();
        },
        true, true);
    add(
        "echo",
        [](const Facade&, const Json::Value& p, const CallResult&, TLVServiceAdapter&) {
            // The first param comes back whatever its kind, and a call without params is answered
            // with null.
            return count(p) > 0 ? at(p, 0) : Json::Value();
        },
        false);
    return table;
}

}  // namespace

const std::map<std::string, MethodEntry>& methodTable() {
    // C++ guarantees that a local static is initialized once even if several threads arrive
    // together. Nothing changes the map afterwards, so lookups need no lock and references to its
    // entries stay valid until the program's statics are destroyed.
    static const std::map<std::string, MethodEntry> table = buildTable();
    return table;
}

}  // namespace tlv::logic
