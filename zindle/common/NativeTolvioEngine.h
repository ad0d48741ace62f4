// The media controller's engine calls going straight to the media engine library.
#pragma once

#include "zindle/common/TolvioEngine.h"

// Implements the TolvioEngine interface on the real library, so code that holds a TolvioEngine
// reaches the engine without naming its C functions. The object has no fields: everything a call
// needs, including the platform handle, comes in as an argument, and one instance could serve
// several handles. The opaque pointer is never looked at here; it travels with the callback so
// that the caller can find its own context again.
class NativeTolvioEngine : public TolvioEngine
{
public:
    // Must come before the calls that take a platform handle. It also tells the engine where its
    // resources are, so going round it to the library would lose that step.
    void initPlatform(TLVInitCallback callback, const TLVInitOptions *options, void *opaque) override;
    // The one method that reports through its return value instead of a callback.
    int releasePlatform(TLVPlatformHandle platform) override;
    void addServiceListener(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVServiceListener *listener) override;
    void getVersion(TLVTextResultCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void setApplicationId(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, int64_t applicationId) override;
    void setProperty(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *key, const TLVString *value) override;
    void setProxyServer(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *proxyType, const TLVString *host, int port) override;
    void getVideoCaptureDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void getAudioCaptureDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void getAudioOutputDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void setVideoCaptureDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *deviceId) override;
    void setAudioCaptureDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *deviceId) override;
    void setAudioOutputDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *deviceId) override;
    void startPlayingTestSound(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void monitorMicActivity(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, bool enabled) override;
    // Works on one scope, named by its id, while monitorMicActivity takes no scope.
    void monitorSpeechActivity(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *scopeId, bool enabled) override;
    void startLocalVideo(TLVTextResultCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void stopLocalVideo(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque) override;
    void getScreenCaptureSources(TLVScreenSourcesCallback callback, TLVPlatformHandle platform, void *opaque, int nativeWidth) override;
    // The connection details come in a descriptor here; disconnect needs just the scope id.
    void connect(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVConnectionDescriptor *descriptor) override;
    void disconnect(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *scopeId) override;
    void publish(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *scopeId, const TLVString *mediaType, const TLVMediaPublishOptions *options) override;
    void unpublish(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque, const TLVString *scopeId, const TLVString *mediaType) override;
};
