// The media engine's C API calls the client's media controller makes, one virtual per export
// with the export's own parameters. NativeTolvioEngine forwards to the library; tests put a
// recorder here to see and answer what would reach the engine.
#pragma once

#include "tlv_sdk/include/tlv_api.h"

// Holds no state. Every call but initPlatform needs the platform handle, so that one has to come
// first. Every call but releasePlatform takes a callback and an opaque value for it; note that
// initPlatform and startup aside, the platform stands between the two.
class TolvioEngine
{
public:
    // Virtual because the controller owns its engine through a pointer to this class. The
    // controller declares its request records before the engine, so they outlive this destructor.
    virtual ~TolvioEngine() = default;

    virtual void initPlatform(TLVInitCallback callback, const TLVInitOptions *options, void *opaque) = 0;
    // The one call without a callback: its result is the return value.
    virtual int releasePlatform(TLVPlatformHandle platform) = 0;
    // tolvioServiceListener fills the record. The callback reports on the registration, while
    // events go to the listener's own functions with the opaque value stored inside it.
    virtual void addServiceListener(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                    const TLVServiceListener *listener) = 0;
    virtual void getVersion(TLVTextResultCallback callback, TLVPlatformHandle platform, void *opaque) = 0;
    // Takes 64 bits, so the qint32 from TolvioIq::appId fits without loss.
    virtual void setApplicationId(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                  int64_t applicationId) = 0;
    virtual void setProperty(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                             const TLVString *key, const TLVString *value) = 0;
    virtual void setProxyServer(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                const TLVString *proxyType, const TLVString *host, int port) = 0;
    virtual void getVideoCaptureDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform,
                                            void *opaque) = 0;
    virtual void getAudioCaptureDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform,
                                            void *opaque) = 0;
    virtual void getAudioOutputDeviceNames(TLVDeviceListCallback callback, TLVPlatformHandle platform,
                                           void *opaque) = 0;
    virtual void setVideoCaptureDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                       const TLVString *deviceId) = 0;
    virtual void setAudioCaptureDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                       const TLVString *deviceId) = 0;
    virtual void setAudioOutputDevice(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                      const TLVString *deviceId) = 0;
    virtual void startPlayingTestSound(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque) = 0;
    virtual void monitorMicActivity(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                    bool enabled) = 0;
    // One call both starts and stops, by the last argument. The opaque value may be null when the
    // callback does not use it, as in startSpeechSignals.
    virtual void monitorSpeechActivity(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                                       const TLVString *scopeId, bool enabled) = 0;
    virtual void startLocalVideo(TLVTextResultCallback callback, TLVPlatformHandle platform, void *opaque) = 0;
    virtual void stopLocalVideo(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque) = 0;
    // The sources are lent to the callback for its duration, so onScreens copies them before
    // handing over.
    virtual void getScreenCaptureSources(TLVScreenSourcesCallback callback, TLVPlatformHandle platform,
                                         void *opaque, int nativeWidth) = 0;
    virtual void connect(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                         const TLVConnectionDescriptor *descriptor) = 0;
    virtual void disconnect(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                            const TLVString *scopeId) = 0;
    // Options are null unless a window was chosen. The media type is one of the texts from
    // tolvioMediaType, and unpublish takes the same scope and text to name the stream it ends.
    virtual void publish(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                         const TLVString *scopeId, const TLVString *mediaType,
                         const TLVMediaPublishOptions *options) = 0;
    virtual void unpublish(TLVResultCallback callback, TLVPlatformHandle platform, void *opaque,
                           const TLVString *scopeId, const TLVString *mediaType) = 0;
};
