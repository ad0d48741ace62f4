/*
 * Turns a service event, a name with JSON params, into a C record and hands it to the registered
 * listeners. dispatch finds the name in a static table, and the handler there goes through
 * deliver, which clears a record, has a lambda fill it from the params and calls the listener's
 * function. Missing or mistyped params become defaults, so an incomplete event is still delivered.
 * Records and the arrays they point to last only for the callback, so a listener must copy what it
 * keeps.
 */
#include "tlv_sdk/src/client/bindings/native_api/src/TLVEventsAdapter.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <map>
#include <string>

#include "tlv_sdk/src/client/bindings/native_api/src/TlvText.h"
#include "tlv_sdk/src/common/Log.h"

namespace zeb::n_api {

namespace {

using Handler = void (*)(const TLVServiceListener& listener, const Json::Value& params);

// Params of another type than expected read as if missing: false, 0 or the empty text.
const Json::Value& member(const Json::Value& object, const char* key) {
    // Static because the function returns a reference, which must stay valid after the return.
    static const Json::Value none;
    return object.isObject() ? object[key] : none;
}

// T follows from the conversion passed in, so asInt yields an integer and a fallback of 0.
template <typename T>
T read(const Json::Value& value, T (Json::Value::*as)() const) {
    try {
        // JsonCpp's own conversions apply: the number 5 read as text gives "5", while an array
        // read as text throws and ends as the empty text.
        return (value.*as)();
    } catch (const Json::Exception&) {
        return T{};
    }
}

std::string text(const Json::Value& object, const char* key) { return read(member(object, key), &Json::Value::asString); }
bool boolean(const Json::Value& object, const char* key) { return read(member(object, key), &Json::Value::asBool); }
// A number outside the 32-bit range makes asInt throw, so 3000000000 arrives as 0 and not as a
// wrapped negative value.
std::int32_t integer(const Json::Value& object, const char* key) { return read(member(object, key), &Json::Value::asInt); }
std::int64_t integer64(const Json::Value& object, const char* key) {
    return read(member(object, key), &Json::Value::asInt64);
}
// Numbers beyond a float's range are held at its limits rather than overflowing it.
float real(const Json::Value& object, const char* key) {
    const double value = read(member(object, key), &Json::Value::asDouble);
    // The clamp has to come before the cast, because converting a double outside float's range is
    // undefined behaviour. For example, 1e39 is held at FLT_MAX, about 3.4e38.
    return static_cast<float>(std::clamp(value, double{-FLT_MAX}, double{FLT_MAX}));
}

// Calls `field` with a cleared record that `fill` completed; nothing when the listener
// does not want the event.
template <typename Record, typename Fill>
void deliver(void (*field)(void*, const Record*), void* opaque, Fill fill) {
    if (field == nullptr) {
        return;
    }
    Record record;
    // Whatever fill leaves out reaches the listener as 0, false, null or an empty text, which
    // fillStats relies on for the fields it skips.
    std::memset(&record, 0, sizeof record);
    fill(record);
    field(opaque, &record);
}

// Shared by onUserEvent and onMediaStreamEvent. It leaves mediaType alone: the second handler sets
// it afterwards, and for the first it stays empty.
void fillUser(TLVUserStateChangedEvent& record, const Json::Value& params) {
    writeText(record.scopeId, text(params, "scopeId"));
    // If userDetails is missing, this is the null value and the reads below give 0, false and
    // empty texts; the event still goes out with its scopeId.
    const Json::Value& user = member(params, "userDetails");
    record.userId = integer64(user, "userId");
    record.isConnected = boolean(user, "isConnected");
    record.audioPublished = boolean(user, "audioPublished");
    record.videoPublished = boolean(user, "videoPublished");
    record.screenPublished = boolean(user, "screenPublished");
    writeText(record.videoSinkId, text(user, "videoSinkId"));
    writeText(record.screenSinkId, text(user, "screenSinkId"));
}

void fillStats(TLVMediaStatsEvent& record, const Json::Value& params) {
    const std::string mediaType = text(params, "mediaType");
    writeText(record.scopeId, text(params, "scopeId"));
    writeText(record.mediaType, mediaType);
    record.remoteUserId = integer64(params, "remoteUserId");
    const Json::Value& stats = member(params, "stats");
    record.direction = integer(stats, "direction");
    record.netBps = real(stats, "netBps");
    record.fractionLoss = real(stats, "fractionLoss");
    record.rtt = real(stats, "rtt");
    record.cumulativePacketLoss = integer(stats, "cumulativePacketLoss");
    record.interarrivalJitter = real(stats, "interarrivalJitter");
    // Direction 0 means uplink. A missing or unreadable direction also reads as 0 and therefore
    // takes the uplink path.
    const bool uplink = record.direction == 0;
    // Anything but exactly "audio" gets the picture fields, an empty type included. With "video"
    // and direction 0, the cpu, totalCpu, psnr and queueDelay values are added; with direction 1,
    // avOffset is added instead.
    if (mediaType != "audio") {
        record.layer = integer(stats, "layer");
        record.fps = real(stats, "fps");
        record.quality = integer(stats, "quality");
        if (uplink) {
            record.cpu = real(stats, "cpu");
            record.totalCpu = real(stats, "totalCpu");
            record.psnr = real(stats, "psnr");
            record.queueDelay = real(stats, "queueDelay");
        } else {
            record.avOffset = real(stats, "avOffset");
        }
    } else if (!uplink) {
        record.audioDelay = real(stats, "audioDelay");
        record.maxJitter = real(stats, "maxJitter");
    }
}

// The elements of an array param; an object's member values in name order, with a warning.
template <typename Read>
void readList(const Json::Value& params, const char* key, const char* warning, Read read) {
    const Json::Value& list = member(params, key);
    // A missing list is null, which is accepted silently as empty; only a present value of another
    // type is worth a warning.
    if (!list.isNull() && !list.isArray()) {
        TLV_LOG_WARN(warning);
    }
    // JsonCpp iterates over arrays and objects only, so a scalar such as 7 yields no elements
    // after its warning.
    for (const Json::Value& element : list) {
        read(element);
    }
}

void onSpeechActivity(const TLVServiceListener& listener, const Json::Value& params) {
    // deliver makes the same check, but doing it here first avoids building two lists and logging
    // warnings for a listener that does not want the event.
    if (listener.onSpeechActivity == nullptr) {
        return;
    }
    // Both vectors live in this function, outside the fill lambda, because the record holds only
    // pointers into them and they must last until the callback returns.
    std::vector<TLVSpeechActivityEntry> entries;
    readList(params, "speechActivity", "speechActivity is expected to be array in speechActivity event",
             [&](const Json::Value& element) {
                 TLVSpeechActivityEntry entry;
                 std::memset(&entry, 0, sizeof entry);
                 // An element that is not an object still adds an entry, with user 0 and activity
                 // 0, so the count matches the elements received.
                 entry.userId = integer64(element, "userId");
                 entry.activity = integer(element, "activity");
                 entries.push_back(entry);
             });
    std::vector<std::int64_t> speakers;
    // These elements are bare user ids; one that cannot be read as a number becomes 0 and is not
    // skipped.
    readList(params, "activeSpeakers", "activeSpeakers is expected to be array in speechActivity event",
             [&](const Json::Value& element) { speakers.push_back(read(element, &Json::Value::asInt64)); });
    deliver(listener.onSpeechActivity, listener.opaque, [&](TLVSpeechActivityEvent& record) {
        writeText(record.scopeId, text(params, "scopeId"));
        // Taken only now that both lists are complete, since a later push_back could move the
        // storage. An empty list is passed as null with count 0.
        record.speechActivity = entries.empty() ? nullptr : entries.data();
        record.speechActivityCount = static_cast<std::uint32_t>(entries.size());
        record.activeSpeakers = speakers.empty() ? nullptr : speakers.data();
        record.activeSpeakersCount = static_cast<std::uint32_t>(speakers.size());
    });
}

const std::map<std::string, Handler>& eventHandlerTable() {
    // Built once on the first call and only read after that. Lambdas without captures convert to
    // the plain Handler pointer, so an entry must get everything it needs from its two parameters.
    static const std::map<std::string, Handler> table{
        {"onConnectionLost",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             // deliver deduces the record type from the listener's field, so a lambda written for
             // another record type does not compile.
             deliver(listener.onConnectionLost, listener.opaque, [&](TLVConnectionLostEvent& record) {
                 writeText(record.scopeId, text(params, "scopeId"));
                 record.errCode = integer(params, "errCode");
                 writeText(record.errMessage, text(params, "errMessage"));
                 record.willReconnect = boolean(params, "willReconnect");
             });
         }},
        {"onSessionReconnected",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             deliver(listener.onSessionReconnected, listener.opaque, [&](TLVSessionReconnectedEvent& record) {
                 writeText(record.scopeId, text(params, "scopeId"));
             });
         }},
        {"onDeviceListChanged",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             deliver(listener.onDeviceListChanged, listener.opaque, [&](TLVDeviceListChangedEvent& record) {
                 record.audioInChanged = boolean(params, "audioInChanged");
                 record.audioOutChanged = boolean(params, "audioOutChanged");
                 record.videoInChanged = boolean(params, "videoInChanged");
             });
         }},
        {"onMediaConnTypeChanged",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             deliver(listener.onMediaConnTypeChanged, listener.opaque, [&](TLVMediaConnTypeChangedEvent& record) {
                 writeText(record.scopeId, text(params, "scopeId"));
                 writeText(record.mediaType, text(params, "mediaType"));
                 writeText(record.connectionType, text(params, "connectionType"));
             });
         }},
        {"onMediaIssue",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             deliver(listener.onMediaIssue, listener.opaque, [&](TLVMediaIssueEvent& record) {
                 writeText(record.scopeId, text(params, "scopeId"));
                 writeText(record.mediaType, text(params, "mediaType"));
                 record.isActive = boolean(params, "isActive");
                 record.issueCode = integer(params, "issueCode");
                 writeText(record.message, text(params, "message"));
             });
         }},
        {"onMediaStats",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             deliver(listener.onMediaStats, listener.opaque,
                     [&](TLVMediaStatsEvent& record) { fillStats(record, params); });
         }},
        {"onMediaStreamEvent",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             deliver(listener.onMediaStreamEvent, listener.opaque, [&](TLVUserStateChangedEvent& record) {
                 // Must be paired with the mediaType write below, because fillUser is also used
                 // for events without a media type and does not set it.
                 fillUser(record, params);
                 writeText(record.mediaType, text(params, "mediaType"));
             });
         }},
        // Reported by the service, wanted by no listener entry.
        {"onMediaStreamFailure", [](const TLVServiceListener&, const Json::Value&) {}},
        {"onMessage",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             deliver(listener.onMessage, listener.opaque, [&](TLVMessageEvent& record) {
                 writeText(record.scopeId, text(params, "scopeId"));
                 record.srcUserId = integer64(params, "srcUserId");
                 writeText(record.data, text(params, "data"));
             });
         }},
        {"onMicActivity",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             deliver(listener.onMicActivity, listener.opaque,
                     [&](TLVMicActivityEvent& record) { record.activity = integer(params, "activity"); });
         }},
        {"onMicGain",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             deliver(listener.onMicGain, listener.opaque,
                     [&](TLVMicGainEvent& record) { record.gain = integer(params, "gain"); });
         }},
        {"onUserEvent",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             deliver(listener.onUserEvent, listener.opaque,
                     [&](TLVUserStateChangedEvent& record) { fillUser(record, params); });
         }},
        {"onVideoFrameSizeChanged",
         [](const TLVServiceListener& listener, const Json::Value& params) {
             deliver(listener.onVideoFrameSizeChanged, listener.opaque, [&](TLVVideoFrameSizeChangedEvent& record) {
                 writeText(record.sinkId, text(params, "sinkId"));
                 // Assigned by field name, so it does not matter that the record stores height
                 // before width.
                 record.width = integer(params, "width");
                 record.height = integer(params, "height");
             });
         }},
        {"onSpeechActivity", &onSpeechActivity},
    };
    return table;
}

}  // namespace

// Stores a copy of the record, so the caller's struct may go away, but its functions and opaque
// must stay valid while events are dispatched. Adding the same listener twice makes it receive
// each event twice. No lock is taken here or in dispatch, so callers must keep the two from
// overlapping.
void TLVEventsAdapter::addListener(const TLVServiceListener& listener) { listeners_.push_back(listener); }

void TLVEventsAdapter::dispatch(const zeb::sstub::TLVServiceEvent& event) const {
    const auto& table = eventHandlerTable();
    // Looked up once for all listeners, by exact and case-sensitive name.
    const auto handler = table.find(event.name);
    if (handler == table.end()) {
        // An unknown name is logged and dropped before any listener is called. A known event that
        // no listener takes, such as onMediaStreamFailure, has an empty handler in the table and
        // so causes no warning.
        TLV_LOG_WARN("Got unsupported event of type: " << event.name);
        return;
    }
    for (const TLVServiceListener& listener : listeners_) {
        // The handler works on its own copy, so the function pointers and opaque it uses stay the
        // same throughout the callback, whatever happens to the stored entry.
        const TLVServiceListener copy = listener;
        handler->second(copy, event.params);
    }
}

}  // namespace zeb::n_api
