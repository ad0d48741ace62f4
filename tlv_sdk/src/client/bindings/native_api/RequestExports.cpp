// The exports that become one JSON request each: they build the method's params, send them
// through the instance and name the converter that answers the caller's callback.
#include <string>

#include "tlv_sdk/include/tlv_api.h"
#include "tlv_sdk/src/client/bindings/native_api/src/NullArguments.h"
#include "tlv_sdk/src/client/bindings/native_api/src/PlatformRegistry.h"
#include "tlv_sdk/src/client/bindings/native_api/src/TlvText.h"

using namespace zeb::n_api;

namespace {

// These words are spliced into method names: "get" + "VideoCapture" + "DeviceNames" gives
// getVideoCaptureDeviceNames. Changing one changes the requests for listing, setting and getting
// that kind of device.
const char* const kVideoCapture = "VideoCapture";
const char* const kAudioCapture = "AudioCapture";
const char* const kAudioOutput = "AudioOutput";

// No input is checked here: the service validates params.
void request(TLVPlatformHandle platform, const std::string& methodName, const Json::Value& params,
             const ResultHandler& onResult) {
    // An unknown handle is answered through the same handler as a service reply, so each export
    // passes one converter and needs no handle check of its own.
    const auto instance = findInstance(platform);
    if (!instance) {
        onResult(invalidHandleResponse());
        return;
    }
    instance->invokeMethod(methodName, params, onResult);
}

// True when a required pointer is null; the call is then answered with 1002 and not sent.
bool refused(const char* exportName, std::initializer_list<const void*> required, const ResultHandler& onResult) {
    // The handler is used only for a refusal; exports build a second one for the request itself.
    // After true they must return, since the text and descriptor helpers dereference the pointers
    // tested here.
    if (!anyNull(required)) {
        return false;
    }
    onResult(nullArgumentResponse(exportName));
    return true;
}

// The pointer is dereferenced without a test. Callers either pass it through refused first, test
// it themselves as for mediaType and options, or give the address of a struct member.
Json::Value text(const TLVString* value) { return Json::Value(readText(*value)); }

// Where int64_t and Json::Int64 are different types, the plain value would match several
// Json::Value constructors equally well and not compile; the cast picks the 64-bit one. An id such
// as 5000000000 stays a whole number.
Json::Value integer64(std::int64_t value) { return Json::Value(static_cast<Json::Int64>(value)); }

// Params are positional, so the order of the values is part of each method's contract. A null
// value keeps its place as an element. Methods without arguments send a null Json::Value instead
// of an empty array.
Json::Value params(std::initializer_list<Json::Value> values) {
    Json::Value list(Json::arrayValue);
    for (const Json::Value& value : values) {
        list.append(value);
    }
    return list;
}

void getDeviceNames(const std::string& kind, TLVDeviceListCallback callback, TLVPlatformHandle platform,
                    void* opaque) {
    // Comparing a std::string with the constant compares characters, not addresses. Only the
    // camera list has its own converter; AudioCapture and AudioOutput share the audio one.
    request(platform, "get" + kind + "DeviceNames", Json::Value(),
            kind == kVideoCapture ? cameraListResult(callback, opaque) : audioDeviceListResult(callback, opaque));
}

// The exports test deviceId before calling this, so that __func__ in the refusal names the export
// the caller used and not this helper.
void setDevice(const std::string& kind, TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
               const TLVString* deviceId) {
    request(platform, "set" + kind + "Device", params({text(deviceId)}), noResult(callback, opaque));
}

void getDevice(const std::string& kind, TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    request(platform, "get" + kind + "Device", Json::Value(), textResult(callback, opaque));
}

// The values are copied into JSON before the request is sent. The video limits, the publish flags
// and the authentication details go out whatever they hold, zeros included; only url and scopeId
// can be absent.
Json::Value connectionDescriptor(const TLVConnectionDescriptor& descriptor) {
    Json::Value videoStream(Json::objectValue);
    videoStream["maxWidth"] = descriptor.videoStream.maxWidth;
    videoStream["maxHeight"] = descriptor.videoStream.maxHeight;
    videoStream["maxFps"] = descriptor.videoStream.maxFps;
    videoStream["useAdaptation"] = descriptor.videoStream.useAdaptation;

    Json::Value authDetails(Json::objectValue);
    // User id and expiry go through integer64 because both are 64-bit; the signature and salt
    // travel as plain text.
    authDetails["userId"] = integer64(descriptor.authDetails.userId);
    authDetails["salt"] = text(&descriptor.authDetails.salt);
    authDetails["expires"] = integer64(descriptor.authDetails.expires);
    authDetails["signature"] = text(&descriptor.authDetails.signature);

    Json::Value json(Json::objectValue);
    json["videoStream"] = videoStream;
    json["autopublishVideo"] = descriptor.autopublishVideo;
    json["autopublishAudio"] = descriptor.autopublishAudio;
    // An empty url is left out of the object instead of being sent as an empty text, so the key
    // itself is missing; scopeId below follows the same rule.
    if (descriptor.url.length > 0) {
        json["url"] = text(&descriptor.url);
    }
    if (descriptor.scopeId.length > 0) {
        json["scopeId"] = text(&descriptor.scopeId);
    }
    json["authDetails"] = authDetails;
    return json;
}

}  // namespace

extern "C" {

// There is no caller pointer to read here, so refused is not needed; the same holds for the other
// exports that take only numbers, flags or nothing.
void tlv_get_version(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    request(platform, "getVersion", Json::Value(), textResult(callback, opaque));
}

void tlv_set_application_id(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                            int64_t applicationId) {
    request(platform, "setApplicationId", params({integer64(applicationId)}), noResult(callback, opaque));
}

void tlv_fetch_config(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, const TLVString* url) {
    if (refused(__func__, {url}, noResult(callback, opaque))) {
        return;
    }
    request(platform, "fetchConfig", params({text(url)}), noResult(callback, opaque));
}

void tlv_set_allowed_senders(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                             const TLVString* scopeId, const TLVString* mediaType, const int64_t* userIds,
                             unsigned int count) {
    // The ids are read only when there are any.
    const void* ids = count > 0 ? static_cast<const void*>(userIds) : scopeId;
    if (refused(__func__, {scopeId, ids}, noResult(callback, opaque))) {
        return;
    }
    // The media type is optional, which is why it is missing from the required pointers: null
    // becomes "video".
    const Json::Value media = mediaType != nullptr ? text(mediaType) : Json::Value("video");
    // The senders, if any, form one nested array in third place: ids 7 and 9 give [scope, "video",
    // [7, 9]], while a count of 0 gives [scope, "video"].
    Json::Value list = params({text(scopeId), media});
    // No list at all without senders: the service refuses the call rather than block everyone.
    if (count > 0) {
        Json::Value senders(Json::arrayValue);
        for (unsigned int i = 0; i < count; ++i) {
            senders.append(integer64(userIds[i]));
        }
        list.append(senders);
    }
    request(platform, "setAllowedSenders", list, noResult(callback, opaque));
}

void tlv_set_proxy_server(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                          const TLVString* proxyType, const TLVString* host, int port) {
    if (refused(__func__, {proxyType, host}, noResult(callback, opaque))) {
        return;
    }
    // The port is sent as a number and its range is not checked on this side.
    request(platform, "setProxyServer", params({text(proxyType), text(host), Json::Value(port)}),
            noResult(callback, opaque));
}

void tlv_get_video_capture_device_names(TLVDeviceListCallback callback, TLVPlatformHandle platform, void* opaque) {
    getDeviceNames(kVideoCapture, callback, platform, opaque);
}

void tlv_set_video_capture_device(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                  const TLVString* deviceId) {
    // The test has to come before setDevice, which dereferences deviceId on the way to building
    // the params.
    if (refused(__func__, {deviceId}, noResult(callback, opaque))) {
        return;
    }
    setDevice(kVideoCapture, callback, platform, opaque, deviceId);
}

void tlv_get_video_capture_device(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    getDevice(kVideoCapture, callback, platform, opaque);
}

// The two audio kinds follow the same three-export pattern as video capture; only the constant
// differs, and for the lists the callback converter.
void tlv_get_audio_capture_device_names(TLVDeviceListCallback callback, TLVPlatformHandle platform, void* opaque) {
    getDeviceNames(kAudioCapture, callback, platform, opaque);
}

void tlv_set_audio_capture_device(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                  const TLVString* deviceId) {
    if (refused(__func__, {deviceId}, noResult(callback, opaque))) {
        return;
    }
    setDevice(kAudioCapture, callback, platform, opaque, deviceId);
}

void tlv_get_audio_capture_device(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    getDevice(kAudioCapture, callback, platform, opaque);
}

void tlv_get_audio_output_device_names(TLVDeviceListCallback callback, TLVPlatformHandle platform, void* opaque) {
    getDeviceNames(kAudioOutput, callback, platform, opaque);
}

void tlv_set_audio_output_device(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                 const TLVString* deviceId) {
    if (refused(__func__, {deviceId}, noResult(callback, opaque))) {
        return;
    }
    setDevice(kAudioOutput, callback, platform, opaque, deviceId);
}

void tlv_get_audio_output_device(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    getDevice(kAudioOutput, callback, platform, opaque);
}

void tlv_monitor_mic_activity(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, bool enabled) {
    request(platform, "monitorMicActivity", params({Json::Value(enabled)}), noResult(callback, opaque));
}

void tlv_monitor_speech_activity(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                 const TLVString* scopeId, bool enabled) {
    if (refused(__func__, {scopeId}, noResult(callback, opaque))) {
        return;
    }
    request(platform, "monitorSpeechActivity", params({text(scopeId), Json::Value(enabled)}),
            noResult(callback, opaque));
}

// This sends the same method as tlv_play_test_sound, but with null params where the other sends a
// one-element list holding the file. The service tells the two apart by the params alone.
void tlv_start_playing_test_sound(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    request(platform, "playTestSound", Json::Value(), noResult(callback, opaque));
}

void tlv_play_test_sound(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                         const TLVString* file) {
    if (refused(__func__, {file}, noResult(callback, opaque))) {
        return;
    }
    request(platform, "playTestSound", params({text(file)}), noResult(callback, opaque));
}

// The volume is passed on as given, with no clamping here. Setter and getter must keep naming the
// same speakers property, whose method names differ from the export names.
void tlv_set_volume(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, int volume) {
    request(platform, "setSpeakersVolume", params({Json::Value(volume)}), noResult(callback, opaque));
}

void tlv_get_volume(TLVIntResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    request(platform, "getSpeakersVolume", Json::Value(), integerResult(callback, opaque));
}

void tlv_start_local_video(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    // Both numbers are fixed, so every caller sends [640, 480]; the export has no parameter to
    // change them.
    request(platform, "startLocalVideo", params({Json::Value(640), Json::Value(480)}), textResult(callback, opaque));
}

void tlv_stop_local_video(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    request(platform, "stopLocalVideo", Json::Value(), noResult(callback, opaque));
}

void tlv_get_screen_capture_sources(TLVScreenSourcesCallback callback, TLVPlatformHandle platform, void* opaque,
                                    int nativeWidth) {
    // The sources have a converter of their own, because this callback type differs from the
    // camera and audio device lists.
    request(platform, "getScreenCaptureSources", params({Json::Value(nativeWidth)}),
            screenSourcesResult(callback, opaque));
}

void tlv_connect(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                 const TLVConnectionDescriptor* descriptor) {
    // Testing the descriptor pointer is enough for the structure itself: its texts are members
    // held by value, so connectionDescriptor takes their addresses without further null tests.
    if (refused(__func__, {descriptor}, noResult(callback, opaque))) {
        return;
    }
    // The descriptor becomes a single object inside the list, so the params are [{...}] and not
    // the bare object.
    request(platform, "connect", params({connectionDescriptor(*descriptor)}), noResult(callback, opaque));
}

void tlv_disconnect(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, const TLVString* scopeId) {
    if (refused(__func__, {scopeId}, noResult(callback, opaque))) {
        return;
    }
    request(platform, "disconnect", params({text(scopeId)}), noResult(callback, opaque));
}

void tlv_publish(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, const TLVString* scopeId,
                 const TLVString* mediaType, const TLVMediaPublishOptions* options) {
    if (refused(__func__, {scopeId, mediaType}, noResult(callback, opaque))) {
        return;
    }
    // A default Json::Value is null, and the first assignment by key turns it into an object.
    // Without options it stays null but is still sent, so the list has three elements either way:
    // [scope, media, null] or [scope, media, {...}].
    Json::Value publishOptions;
    if (options != nullptr) {
        // An empty windowId is sent as an empty text, unlike the url and scopeId of a connection,
        // which are dropped when empty.
        publishOptions["windowId"] = text(&options->windowId);
        publishOptions["nativeWidth"] = options->nativeWidth;
    }
    request(platform, "publish", params({text(scopeId), text(mediaType), publishOptions}),
            noResult(callback, opaque));
}

void tlv_unpublish(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, const TLVString* scopeId,
                   const TLVString* mediaType) {
    // Unlike tlv_set_allowed_senders, neither publish nor unpublish has a default media type, so a
    // null one is refused.
    if (refused(__func__, {scopeId, mediaType}, noResult(callback, opaque))) {
        return;
    }
    request(platform, "unpublish", params({text(scopeId), text(mediaType)}), noResult(callback, opaque));
}

void tlv_send_message(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                      const TLVString* scopeId, const char* data, unsigned int length, const int64_t* recipientId) {
    // The bytes are read only when there are any.
    const void* bytes = length > 0 ? static_cast<const void*>(data) : scopeId;
    if (refused(__func__, {scopeId, bytes}, noResult(callback, opaque))) {
        return;
    }
    // Building the string from pointer and length needs no terminator and keeps NUL bytes inside
    // the data. The null test matters even for a length of 0, as std::string must not be built
    // from a null pointer.
    Json::Value list = params({text(scopeId), Json::Value(data != nullptr ? std::string(data, length) : std::string())});
    // The pointer, not the value, says whether there is a recipient: null leaves two params, while
    // a pointer to 42 adds it as the third. A pointed-to 0 is sent as well.
    if (recipientId != nullptr) {
        list.append(integer64(*recipientId));
    }
    request(platform, "sendMessage", list, noResult(callback, opaque));
}

void tlv_start_measuring_stats(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                               const TLVString* scopeId, int interval) {
    if (refused(__func__, {scopeId}, noResult(callback, opaque))) {
        return;
    }
    // The interval goes out unchanged as the second param; its unit and limits are the service's
    // concern.
    request(platform, "startMeasuringStatistics", params({text(scopeId), Json::Value(interval)}),
            noResult(callback, opaque));
}

void tlv_stop_measuring_stats(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                              const TLVString* scopeId) {
    if (refused(__func__, {scopeId}, noResult(callback, opaque))) {
        return;
    }
    request(platform, "stopMeasuringStatistics", params({text(scopeId)}), noResult(callback, opaque));
}

void tlv_set_property(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, const TLVString* key,
                      const TLVString* value) {
    // Null is refused for both texts, but an empty value is not: it is sent like any other.
    if (refused(__func__, {key, value}, noResult(callback, opaque))) {
        return;
    }
    request(platform, "setProperty", params({text(key), text(value)}), noResult(callback, opaque));
}

void tlv_get_property(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque,
                      const TLVString* key) {
    // The refusal goes through textResult, matching this callback's type, so a refused call
    // reaches the caller by the same route as a normal answer.
    if (refused(__func__, {key}, textResult(callback, opaque))) {
        return;
    }
    request(platform, "getProperty", params({text(key)}), textResult(callback, opaque));
}

}  // extern "C"
