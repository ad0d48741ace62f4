/* The media engine's C interface: records, callback shapes and the tlv_* functions.
 *
 * Usable from C (C99 and later) and C++. Every record is passed by pointer; the engine copies
 * inputs before a call returns, and what it hands to a callback lives only until the callback
 * returns. Asynchronous functions take (result callback, platform handle, opaque, inputs...)
 * and answer through the callback on the engine's events thread. */
#ifndef TLV_API_H
#define TLV_API_H

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TLV_API __attribute__((visibility("default")))
#else
#define TLV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Room for 5119 bytes of UTF-8 text and the NUL the engine writes after them. */
#define TLV_STRING_CAPACITY 5120

typedef struct TLVString {
    char body[TLV_STRING_CAPACITY];
    uint32_t length; /* text bytes in body; a reader never takes more than the capacity */
} TLVString;

typedef struct TLVError {
    int32_t code; /* 0: no error (see tlv_no_error) */
    TLVString message;
} TLVError;

/* One engine instance; valid from the init callback until tlv_release_platform. */
typedef struct TLVPlatform* TLVPlatformHandle;

typedef struct TLVInitOptions {
    TLVString logicLibPath;
    TLVString configUrl;                /* empty: no configuration is fetched */
    TLVString streamerEndpointResolver; /* one URL or several joined by '|'; empty: built-in */
} TLVInitOptions;

typedef struct TLVVideoStreamDescriptor {
    int32_t maxWidth;
    int32_t maxHeight;
    int32_t maxFps;
    bool useAdaptation;
} TLVVideoStreamDescriptor;

typedef struct TLVAuthDetails {
    int64_t userId;
    int64_t expires;
    TLVString salt;
    TLVString signature;
} TLVAuthDetails;

typedef struct TLVConnectionDescriptor {
    TLVString url;     /* sent only when not empty */
    TLVString scopeId; /* sent only when not empty */
    bool autopublishVideo;
    bool autopublishAudio;
    TLVVideoStreamDescriptor videoStream;
    TLVAuthDetails authDetails;
} TLVConnectionDescriptor;

typedef struct TLVDevice {
    TLVString label;
    /* Cameras: the device key. Microphones and speakers: the position in the list, "0" being
     * "Default" (the sound server's default device, followed when it changes) and "1", "2", ...
     * each device after it. For microphones and speakers the body holds after the position's
     * NUL the sound server's own name of the device, NUL-terminated (empty for "Default"): it
     * stays the same while the device is unplugged and plugged in again, and tells alike
     * devices apart. */
    TLVString id;
} TLVDevice;

typedef struct TLVScreenCaptureSource {
    TLVString id;
    TLVString title;
    const uint8_t* imageData; /* PNG thumbnail, NULL when the source has none */
    uint32_t imageLength;
    int32_t width;
    int32_t height;
} TLVScreenCaptureSource;

typedef struct TLVMediaPublishOptions {
    TLVString windowId;
    int32_t nativeWidth;
} TLVMediaPublishOptions;

/* Pixel formats of TLVVideoFrame. */
#define TLV_FRAME_FORMAT_I420 1
#define TLV_FRAME_FORMAT_RGB24 3 /* one plane, rows bottom-up */
#define TLV_FRAME_FORMAT_ARGB 4

typedef struct TLVVideoFrame {
    int32_t format;
    int32_t width;
    int32_t height;
    int32_t stride[4];
    const uint8_t* plane[4];
} TLVVideoFrame;

/* The two render callbacks are called on the thread delivering the sink's frames, with no lock
 * of the engine held: they may call tlv_draw, tlv_stop_render (any renderer's, their own too) and
 * any request, tlv_stop_local_video included; tlv_release_platform answers -1 there at once. The
 * frame is valid only during the call. */
typedef void (*TLVFrameCallback)(void* opaque, const TLVVideoFrame* frame);
/* Called by the engine's window renderer with the request's callbackOpaque, once a frame is there
 * to draw. */
typedef void (*TLVRenderCallback)(void* opaque, int32_t value);

typedef struct TLVRenderRequest {
    TLVString sinkId; /* at most 254 bytes; a longer one is refused with 1002 */
    void* userData;   /* not read by the engine */
    TLVFrameCallback frameCallback;
} TLVRenderRequest;

typedef struct TLVRenderSinkRequest {
    TLVString sinkId; /* at most 254 bytes; a longer one is refused with 1002 */
    TLVString filter; /* "bicubic" or empty; at most 254 bytes, as sinkId */
    bool flag;        /* mirror: the picture is drawn flipped left to right, as a self-view */
    int32_t value1;   /* window mode when not 0: every draw fills the whole window with the picture,
                       * cut to the window's proportions, and the rectangle given is ignored; 0:
                       * the picture fills the rectangle given */
    void* callbackOpaque;
    TLVRenderCallback callback;
} TLVRenderSinkRequest;

typedef struct TLVDrawRequest {
    int32_t values[6]; /* top, left, bottom, right of the rectangle, the X window, the renderer id */
} TLVDrawRequest;

/* Event records, filled from the engine's events. */
typedef struct TLVVideoFrameSizeChangedEvent {
    TLVString sinkId;
    int32_t height;
    int32_t width;
} TLVVideoFrameSizeChangedEvent;

typedef struct TLVConnectionLostEvent {
    TLVString scopeId;
    int32_t errCode;
    TLVString errMessage;
    bool willReconnect;
} TLVConnectionLostEvent;

typedef struct TLVSessionReconnectedEvent {
    TLVString scopeId;
} TLVSessionReconnectedEvent;

typedef struct TLVUserStateChangedEvent {
    TLVString scopeId;
    int64_t userId;
    bool isConnected;
    bool audioPublished;
    bool videoPublished;
    TLVString videoSinkId;
    bool screenPublished;
    TLVString screenSinkId;
    TLVString mediaType; /* "audio", "video" or "screen" for stream events; empty for user events */
} TLVUserStateChangedEvent;

typedef struct TLVMicActivityEvent {
    int32_t activity;
} TLVMicActivityEvent;

typedef struct TLVMicGainEvent {
    int32_t gain;
} TLVMicGainEvent;

typedef struct TLVSpeechActivityEntry {
    int64_t userId;
    int32_t activity;
} TLVSpeechActivityEntry;

typedef struct TLVSpeechActivityEvent {
    TLVString scopeId;
    const TLVSpeechActivityEntry* speechActivity; /* NULL when there are none */
    uint32_t speechActivityCount;
    const int64_t* activeSpeakers; /* NULL when there are none */
    uint32_t activeSpeakersCount;
} TLVSpeechActivityEvent;

typedef struct TLVDeviceListChangedEvent {
    bool audioInChanged;
    bool audioOutChanged;
    bool videoInChanged;
} TLVDeviceListChangedEvent;

typedef struct TLVMediaStatsEvent {
    TLVString scopeId;
    TLVString mediaType;
    int64_t remoteUserId;
    int32_t direction; /* 0: sending side */
    int32_t layer;
    float netBps;
    float cpu;
    float totalCpu;
    float rtt;
    float queueDelay;
    float psnr;
    float fps;
    int32_t cumulativePacketLoss;
    float fractionLoss;
    int32_t quality;
    float audioDelay;
    float interarrivalJitter;
    float maxJitter;
    float avOffset;
} TLVMediaStatsEvent;

typedef struct TLVMessageEvent {
    TLVString scopeId;
    TLVString data;
    int64_t srcUserId;
} TLVMessageEvent;

typedef struct TLVMediaConnTypeChangedEvent {
    TLVString scopeId;
    TLVString mediaType;
    TLVString connectionType;
} TLVMediaConnTypeChangedEvent;

typedef struct TLVMediaIssueEvent {
    TLVString scopeId;
    TLVString mediaType;
    bool isActive;
    int32_t issueCode;
    TLVString message;
} TLVMediaIssueEvent;

/* Declared for the listener's last entry, which the engine never calls. */
typedef struct TLVMediaInterruptEvent {
    TLVString text;
    bool flag;
} TLVMediaInterruptEvent;

/* A NULL entry: the listener does not want that event. */
typedef struct TLVServiceListener {
    void* opaque;
    void (*onVideoFrameSizeChanged)(void* opaque, const TLVVideoFrameSizeChangedEvent* event);
    void (*onConnectionLost)(void* opaque, const TLVConnectionLostEvent* event);
    void (*onSessionReconnected)(void* opaque, const TLVSessionReconnectedEvent* event);
    void (*onUserEvent)(void* opaque, const TLVUserStateChangedEvent* event);
    void (*onMediaStreamEvent)(void* opaque, const TLVUserStateChangedEvent* event);
    void (*onMicActivity)(void* opaque, const TLVMicActivityEvent* event);
    void (*onSpeechActivity)(void* opaque, const TLVSpeechActivityEvent* event);
    void (*onMicGain)(void* opaque, const TLVMicGainEvent* event);
    void (*onDeviceListChanged)(void* opaque, const TLVDeviceListChangedEvent* event);
    void (*onMediaStats)(void* opaque, const TLVMediaStatsEvent* event);
    void (*onMessage)(void* opaque, const TLVMessageEvent* event);
    void (*onMediaConnTypeChanged)(void* opaque, const TLVMediaConnTypeChangedEvent* event);
    void (*onMediaIssue)(void* opaque, const TLVMediaIssueEvent* event);
    void (*onMediaStreamFailure)(void* opaque, const TLVMediaInterruptEvent* event);
} TLVServiceListener;

/* Result callbacks, by the kind of result. On failure a text is empty, an integer -1 and a
 * list NULL with count 0; an empty list is NULL with count 0 too. */
typedef void (*TLVResultCallback)(void* opaque, const TLVError* error);
typedef void (*TLVTextResultCallback)(void* opaque, const TLVError* error, const TLVString* text);
typedef void (*TLVIntResultCallback)(void* opaque, const TLVError* error, int value);
typedef void (*TLVDeviceListCallback)(void* opaque, const TLVError* error, const TLVDevice* devices,
                                      unsigned int count);
typedef void (*TLVScreenSourcesCallback)(void* opaque, const TLVError* error,
                                         const TLVScreenCaptureSource* sources, unsigned int count);
typedef void (*TLVInitCallback)(void* opaque, const TLVError* error, TLVPlatformHandle platform);

/* Opening and closing an instance. */
TLV_API void tlv_init_platform(TLVInitCallback callback, const TLVInitOptions* options, void* opaque);
/* 0 when released, -1 otherwise. Releasing waits for the instance's threads: called from a result
 * or event callback of the same instance, or from a render callback (of any instance), it releases
 * nothing and answers -1 at once. */
TLV_API int tlv_release_platform(TLVPlatformHandle platform);
/* 1 when the error's code is 0, else 0. */
TLV_API int tlv_no_error(const TLVError* error);
TLV_API void tlv_add_service_listener(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                      const TLVServiceListener* listener);

/* Requests to the service. */
TLV_API void tlv_get_version(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque);
TLV_API void tlv_set_application_id(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                    int64_t applicationId);
TLV_API void tlv_fetch_config(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                              const TLVString* url);
/* mediaType NULL means "video". */
TLV_API void tlv_set_allowed_senders(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                     const TLVString* scopeId, const TLVString* mediaType, const int64_t* userIds,
                                     unsigned int count);
TLV_API void tlv_set_proxy_server(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                  const TLVString* proxyType, const TLVString* host, int port);
TLV_API void tlv_get_video_capture_device_names(TLVDeviceListCallback callback, TLVPlatformHandle platform,
                                                void* opaque);
TLV_API void tlv_set_video_capture_device(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                          const TLVString* deviceId);
TLV_API void tlv_get_video_capture_device(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque);
/* Microphones and speakers are listed "Default" first (id "0", the sound server's default device),
 * then each device; a device's id is its position in the list. While there is no device of a kind
 * (with no sound server at all, the engine then running on a silent device of its own) its list is
 * empty, its getter answers the choice in force ("0" unless another was made), and setting any id,
 * "0" included, is refused with 4003: there is nothing to choose. */
TLV_API void tlv_get_audio_capture_device_names(TLVDeviceListCallback callback, TLVPlatformHandle platform,
                                                void* opaque);
TLV_API void tlv_set_audio_capture_device(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                          const TLVString* deviceId);
TLV_API void tlv_get_audio_capture_device(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque);
/* "Default" first, then each speaker, as the microphones. */
TLV_API void tlv_get_audio_output_device_names(TLVDeviceListCallback callback, TLVPlatformHandle platform,
                                               void* opaque);
TLV_API void tlv_set_audio_output_device(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                         const TLVString* deviceId);
TLV_API void tlv_get_audio_output_device(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque);
TLV_API void tlv_monitor_mic_activity(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                      bool enabled);
TLV_API void tlv_monitor_speech_activity(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                         const TLVString* scopeId, bool enabled);
TLV_API void tlv_start_playing_test_sound(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque);
TLV_API void tlv_play_test_sound(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                 const TLVString* file);
TLV_API void tlv_set_volume(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, int volume);
TLV_API void tlv_get_volume(TLVIntResultCallback callback, TLVPlatformHandle platform, void* opaque);
/* Answers the sink id of the 640x480 camera preview. */
TLV_API void tlv_start_local_video(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque);
TLV_API void tlv_stop_local_video(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque);
TLV_API void tlv_get_screen_capture_sources(TLVScreenSourcesCallback callback, TLVPlatformHandle platform,
                                            void* opaque, int nativeWidth);
TLV_API void tlv_connect(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                         const TLVConnectionDescriptor* descriptor);
TLV_API void tlv_disconnect(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                            const TLVString* scopeId);
/* options NULL: no screen source. */
TLV_API void tlv_publish(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                         const TLVString* scopeId, const TLVString* mediaType, const TLVMediaPublishOptions* options);
TLV_API void tlv_unpublish(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                           const TLVString* scopeId, const TLVString* mediaType);
/* The message is raw bytes (any length, NULs allowed); recipientId NULL sends to the scope. */
TLV_API void tlv_send_message(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                              const TLVString* scopeId, const char* data, unsigned int length,
                              const int64_t* recipientId);
TLV_API void tlv_start_measuring_stats(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                       const TLVString* scopeId, int interval);
TLV_API void tlv_stop_measuring_stats(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                      const TLVString* scopeId);
TLV_API void tlv_set_property(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                              const TLVString* key, const TLVString* value);
TLV_API void tlv_get_property(TLVTextResultCallback callback, TLVPlatformHandle platform, void* opaque,
                              const TLVString* key);

/* Rendering and external audio, answered inside the call on the caller's thread. */
TLV_API void tlv_render_sink(TLVIntResultCallback callback, TLVPlatformHandle platform, void* opaque,
                             const TLVRenderSinkRequest* request);
/* Frames reach request->frameCallback with this call's opaque, on the sink's rendering thread. */
TLV_API void tlv_direct_render_sink(TLVIntResultCallback callback, TLVPlatformHandle platform, void* opaque,
                                    const TLVRenderRequest* request);
/* When it returns, the renderer's callback is not called again and runs on no other thread, so what
 * it uses may go. Called from inside a render callback (of any renderer) it waits for no callback:
 * one of the stopped renderer's in progress then, on that thread or another, goes on to its end,
 * and none starts afterwards. Do not hold a lock the callback waits for while calling it. */
TLV_API void tlv_stop_render(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, int rendererId);
/* False for a window that is gone or never was (window 0 too), a rectangle no picture fits and a
 * renderer that is stopped or unknown. A window destroyed while a draw is under way may take that
 * picture or not; every draw begun after its destruction answers false. Draws on one renderer are
 * serialised; different renderers draw in parallel.
 * The engine draws on the X display named by DISPLAY when a renderer first draws, over
 * connections of its own; a window id is looked up on that display's server, so a window of
 * another display answers false (unless that server has a window of the same id, which is then
 * drawn into), and so does every draw when the display cannot be opened. The engine takes the
 * errors of its own X requests itself: no X error handler of the host's, set before or after,
 * Xlib's default included, receives them or changes the answer, and the host's handler still
 * receives every error of the host's own requests. */
TLV_API bool tlv_draw(TLVPlatformHandle platform, const TLVDrawRequest* request);
TLV_API int tlv_external_recording_insert_data(TLVPlatformHandle platform, const int16_t* samples,
                                               int sampleCount, int samplingRateHz, int delayMs);
TLV_API int tlv_external_playout_get_data(TLVPlatformHandle platform, int16_t* buffer, int samplingRateHz,
                                          int delayMs, int* sampleCount);

#ifdef __cplusplus
}
#endif

#endif /* TLV_API_H */
