/*
 * Hands the media controller's engine calls to the C functions of the media engine library. The
 * class keeps no state and neither checks nor changes an argument on the way, so handles, strings
 * and numbers reach the library just as the caller gave them. Apart from releasePlatform the
 * methods return nothing, which leaves the callback as the place to learn an outcome. Only
 * initPlatform makes more than one library call, and there the order matters.
 */
#include "zindle/common/NativeTolvioEngine.h"

#include "tlv_sdk/include/tlv_resources.h"
#include "zindle/common/BuildLocations.h"

#include <cstring>

// Takes no platform handle, unlike the other methods, because none exists before the platform is
// initialised. The options are handed on unread.
void NativeTolvioEngine::initPlatform(TLVInitCallback callback, const TLVInitOptions *options, void *opaque)
{
    // The engine looks for its test sound there, not in our working directory.
    const char *resources = BuildLocations::engineResources();
    // The length leaves out the terminating zero: "/opt/res" is passed with 8. strlen needs a real
    // zero-terminated string here, so the location must not be null.
    setResourcesPath(resources, static_cast<int>(std::strlen(resources)));
    // Comes after the path is set, so the engine already knows its resource folder when it starts
    // up.
    tlv_init_platform(callback, options, opaque);
}

// Has no callback: the library's int comes straight back to the caller, who must interpret it.
int NativeTolvioEngine::releasePlatform(TLVPlatformHandle platform)
{
    return tlv_release_platform(platform);
}

// The listener pointer goes through without a copy and no reference to it is kept here, so its
// lifetime stays the caller's concern.
void NativeTolvioEngine::addServiceListener(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVServiceListener *listener)
{
    tlv_add_service_listener(callback, platform, opaque, listener);
}

void NativeTolvioEngine::getVersion(TLVTextResultCallback callback, TLVPlatformHandle platform, void *opaque)
{
    tlv_get_version(callback, platform, opaque);
}

void NativeTolvioEngine::setApplicationId(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, int64_t applicationId)
{
    tlv_set_application_id(callback, platform, opaque, applicationId);
}

void NativeTolvioEngine::setProperty(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *key, const TLVString *value)
{
    tlv_set_property(callback, platform, opaque, key, value);
}

// Type, host and port stay three separate arguments; no "host:port" text is built or parsed, and
// the port's range is not checked.
void NativeTolvioEngine::setProxyServer(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *proxyType, const TLVString *host, int port)
{
    tlv_set_proxy_server(callback, platform, opaque, proxyType, host, port);
}

void NativeTolvioEngine::getVideoCaptureDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform, void *opaque)
{
    tlv_get_video_capture_device_names(callback, platform, opaque);
}

void NativeTolvioEngine::getAudioCaptureDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform, void *opaque)
{
    tlv_get_audio_capture_device_names(callback, platform, opaque);
}

void NativeTolvioEngine::getAudioOutputDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform, void *opaque)
{
    tlv_get_audio_output_device_names(callback, platform, opaque);
}

void NativeTolvioEngine::setVideoCaptureDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *deviceId)
{
    tlv_set_video_capture_device(callback, platform, opaque, deviceId);
}

void NativeTolvioEngine::setAudioCaptureDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *deviceId)
{
    tlv_set_audio_capture_device(callback, platform, opaque, deviceId);
}

void NativeTolvioEngine::setAudioOutputDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *deviceId)
{
    tlv_set_audio_output_device(callback, platform, opaque, deviceId);
}

void NativeTolvioEngine::startPlayingTestSound(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque)
{
    tlv_start_playing_test_sound(callback, platform, opaque);
}

// One call serves both directions: enabled is true to start the monitoring and false to end it.
void NativeTolvioEngine::monitorMicActivity(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, bool enabled)
{
    tlv_monitor_mic_activity(callback, platform, opaque, enabled);
}

// Differs from monitorMicActivity in needing a scope id as well as the flag.
void NativeTolvioEngine::monitorSpeechActivity(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *scopeId, bool enabled)
{
    tlv_monitor_speech_activity(callback, platform, opaque, scopeId, enabled);
}

// Answers through a text callback, whereas stopLocalVideo takes the plain result callback; the two
// cannot share one handler.
void NativeTolvioEngine::startLocalVideo(TLVTextResultCallback callback, TLVPlatformHandle platform, void *opaque)
{
    tlv_start_local_video(callback, platform, opaque);
}

void NativeTolvioEngine::stopLocalVideo(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque)
{
    tlv_stop_local_video(callback, platform, opaque);
}

void NativeTolvioEngine::getScreenCaptureSources(TLVScreenSourcesCallback callback, TLVPlatformHandle platform, void *opaque, int nativeWidth)
{
    tlv_get_screen_capture_sources(callback, platform, opaque, nativeWidth);
}

void NativeTolvioEngine::connect(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVConnectionDescriptor *descriptor)
{
    tlv_connect(callback, platform, opaque, descriptor);
}

void NativeTolvioEngine::disconnect(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *scopeId)
{
    tlv_disconnect(callback, platform, opaque, scopeId);
}

// Scope, media type and options are three caller-owned pointers, passed on as they are.
void NativeTolvioEngine::publish(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *scopeId, const TLVString *mediaType, const TLVMediaPublishOptions *options)
{
    tlv_publish(callback, platform, opaque, scopeId, mediaType, options);
}

// Takes the same scope and media type arguments as publish, but no options.
void NativeTolvioEngine::unpublish(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *scopeId, const TLVString *mediaType)
{
    tlv_unpublish(callback, platform, opaque, scopeId, mediaType);
}
