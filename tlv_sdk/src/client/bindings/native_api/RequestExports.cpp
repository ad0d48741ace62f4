// The exports that become one JSON request each: they build the method's params, send them
// through the instance and name the converter that answers the caller's callback.
#include <string>

#include "tlv_sdk/include/tlv_api.h"
#include "tlv_sdk/src/client/bindings/native_api/src/PlatformRegistry.h"
#include "tlv_sdk/src/client/bindings/native_api/src/TlvText.h"

using namespace zeb::n_api;

namespace {

const char* const kVideoCapture = "VideoCapture";
const char* const kAudioCapture = "AudioCapture";
const char* const kAudioOutput = "AudioOutput";

// No input is checked here: the service validates params.
void request(TLVPlatformHandle platform, const std::string& methodName, const Json::Value& params,
             const ResultHandler& onResult) {
    const auto instance = findInstance(platform);
    if (!instance) {
        onResult(invalidHandleResponse());
        return;
    }
    instance->invokeMethod(methodName, params, onResult);
}

Json::Value text(const TLVString* value) { return Json::Value(readText(*value)); }

Json::Value integer64(std::int64_t value) { return Json::Value(static_cast<Json::Int64>(value)); }

Json::Value params(std::initializer_list<Json::Value> values) {
    Json::Value list(Json::arrayValue);
    for (const Json::Value& value : values) {
        list.append(value);
    }
    return list;
}

void getDeviceNames(const std::string& kind, TLVDeviceListCallback callback, TLVPlatformHandle platform,
                    void* opaque) {
    request(platform, "get" + kind + "DeviceNames", Json::Value(),
            kind == kVideoCapture ? cameraListResult(callback, opaque) : audioDeviceListResult(callback, opaque));
}

void setDevice(const std::string& kind, TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
               const TLVString* deviceId) {
    request(platform, "set" + kind + "Device", params({text(deviceId)}), noResult(callback, opaque));
}

void getDevice(const std::string& kind, TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    request(platform, "get" + kind + "Device", Json::Value(), textResult(callback, opaque));
}

Json::Value connectionDescriptor(const TLVConnectionDescriptor& descriptor) {
    Json::Value videoStream(Json::objectValue);
    videoStream["maxWidth"] = descriptor.videoStream.maxWidth;
    videoStream["maxHeight"] = descriptor.videoStream.maxHeight;
    videoStream["maxFps"] = descriptor.videoStream.maxFps;
    videoStream["useAdaptation"] = descriptor.videoStream.useAdaptation;

    Json::Value authDetails(Json::objectValue);
    authDetails["userId"] = integer64(descriptor.authDetails.userId);
    authDetails["salt"] = text(&descriptor.authDetails.salt);
    authDetails["expires"] = integer64(descriptor.authDetails.expires);
    authDetails["signature"] = text(&descriptor.authDetails.signature);

    Json::Value json(Json::objectValue);
    json["videoStream"] = videoStream;
    json["autopublishVideo"] = descriptor.autopublishVideo;
    json["autopublishAudio"] = descriptor.autopublishAudio;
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

void tlv_get_version(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    request(platform, "getVersion", Json::Value(), textResult(callback, opaque));
}

void tlv_set_application_id(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                            int64_t applicationId) {
    request(platform, "setApplicationId", params({integer64(applicationId)}), noResult(callback, opaque));
}

void tlv_fetch_config(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, const TLVString* url) {
    request(platform, "fetchConfig", params({text(url)}), noResult(callback, opaque));
}

void tlv_set_allowed_senders(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                             const TLVString* scopeId, const TLVString* mediaType, const int64_t* userIds,
                             unsigned int count) {
    // Sent also when empty: the service wants all three params.
    Json::Value senders(Json::arrayValue);
    for (unsigned int i = 0; i < count; ++i) {
        senders.append(integer64(userIds[i]));
    }
    const Json::Value media = mediaType != nullptr ? text(mediaType) : Json::Value("video");
    request(platform, "setAllowedSenders", params({text(scopeId), media, senders}), noResult(callback, opaque));
}

void tlv_set_proxy_server(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                          const TLVString* proxyType, const TLVString* host, int port) {
    request(platform, "setProxyServer", params({text(proxyType), text(host), Json::Value(port)}),
            noResult(callback, opaque));
}

void tlv_get_video_capture_device_names(TLVDeviceListCallback callback, TLVPlatformHandle platform, void* opaque) {
    getDeviceNames(kVideoCapture, callback, platform, opaque);
}

void tlv_set_video_capture_device(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                  const TLVString* deviceId) {
    setDevice(kVideoCapture, callback, platform, opaque, deviceId);
}

void tlv_get_video_capture_device(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    getDevice(kVideoCapture, callback, platform, opaque);
}

void tlv_get_audio_capture_device_names(TLVDeviceListCallback callback, TLVPlatformHandle platform, void* opaque) {
    getDeviceNames(kAudioCapture, callback, platform, opaque);
}

void tlv_set_audio_capture_device(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                  const TLVString* deviceId) {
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
    request(platform, "monitorSpeechActivity", params({text(scopeId), Json::Value(enabled)}),
            noResult(callback, opaque));
}

void tlv_start_playing_test_sound(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    request(platform, "playTestSound", Json::Value(), noResult(callback, opaque));
}

void tlv_play_test_sound(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                         const TLVString* file) {
    request(platform, "playTestSound", params({text(file)}), noResult(callback, opaque));
}

void tlv_set_volume(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, int volume) {
    request(platform, "setSpeakersVolume", params({Json::Value(volume)}), noResult(callback, opaque));
}

void tlv_get_volume(TLVIntResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    request(platform, "getSpeakersVolume", Json::Value(), integerResult(callback, opaque));
}

void tlv_start_local_video(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    request(platform, "startLocalVideo", params({Json::Value(640), Json::Value(480)}), textResult(callback, opaque));
}

void tlv_stop_local_video(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque) {
    request(platform, "stopLocalVideo", Json::Value(), noResult(callback, opaque));
}

void tlv_get_screen_capture_sources(TLVScreenSourcesCallback callback, TLVPlatformHandle platform, void* opaque,
                                    int nativeWidth) {
    request(platform, "getScreenCaptureSources", params({Json::Value(nativeWidth)}),
            screenSourcesResult(callback, opaque));
}

void tlv_connect(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                 const TLVConnectionDescriptor* descriptor) {
    request(platform, "connect", params({connectionDescriptor(*descriptor)}), noResult(callback, opaque));
}

void tlv_disconnect(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, const TLVString* scopeId) {
    request(platform, "disconnect", params({text(scopeId)}), noResult(callback, opaque));
}

void tlv_publish(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, const TLVString* scopeId,
                 const TLVString* mediaType, const TLVMediaPublishOptions* options) {
    Json::Value publishOptions;
    if (options != nullptr) {
        publishOptions["windowId"] = text(&options->windowId);
        publishOptions["nativeWidth"] = options->nativeWidth;
    }
    request(platform, "publish", params({text(scopeId), text(mediaType), publishOptions}),
            noResult(callback, opaque));
}

void tlv_unpublish(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, const TLVString* scopeId,
                   const TLVString* mediaType) {
    request(platform, "unpublish", params({text(scopeId), text(mediaType)}), noResult(callback, opaque));
}

void tlv_send_message(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                      const TLVString* scopeId, const char* data, unsigned int length, const int64_t* recipientId) {
    Json::Value list = params({text(scopeId), Json::Value(data != nullptr ? std::string(data, length) : std::string())});
    if (recipientId != nullptr) {
        list.append(integer64(*recipientId));
    }
    request(platform, "sendMessage", list, noResult(callback, opaque));
}

void tlv_start_measuring_stats(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                               const TLVString* scopeId, int interval) {
    request(platform, "startMeasuringStatistics", params({text(scopeId), Json::Value(interval)}),
            noResult(callback, opaque));
}

void tlv_stop_measuring_stats(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                              const TLVString* scopeId) {
    request(platform, "stopMeasuringStatistics", params({text(scopeId)}), noResult(callback, opaque));
}

void tlv_set_property(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, const TLVString* key,
                      const TLVString* value) {
    request(platform, "setProperty", params({text(key), text(value)}), noResult(callback, opaque));
}

void tlv_get_property(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque,
                      const TLVString* key) {
    request(platform, "getProperty", params({text(key)}), textResult(callback, opaque));
}

}  // extern "C"
