/* A C caller of the engine library. Compiled as C, so the header must be C; the layout
 * checks repeat the engine's own from the caller's side of the boundary. Then one instance
 * of the engine answers through its own service. */
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "tests/tlv_sdk/native_api/CApiOutcome.h"
#include "tlv_sdk/include/tlv_api.h"

#define CHECK_LAYOUT(record, field, offset, size) \
    CHECK(offsetof(record, field) == (offset) && sizeof(record) == (size))

static void check_layout(void) {
    CHECK_LAYOUT(TLVString, length, 5120, 5124);
    CHECK_LAYOUT(TLVError, message, 4, 5128);
    CHECK_LAYOUT(TLVInitOptions, streamerEndpointResolver, 10248, 15372);
    CHECK_LAYOUT(TLVConnectionDescriptor, videoStream, 10252, 20536);
    CHECK_LAYOUT(TLVConnectionDescriptor, authDetails, 10272, 20536);
    CHECK_LAYOUT(TLVAuthDetails, signature, 5140, 10264);
    CHECK_LAYOUT(TLVScreenCaptureSource, imageData, 10248, 10272);
    CHECK_LAYOUT(TLVScreenCaptureSource, height, 10264, 10272);
    CHECK_LAYOUT(TLVRenderRequest, frameCallback, 5136, 5144);
    CHECK_LAYOUT(TLVRenderSinkRequest, callback, 10264, 10272);
    CHECK_LAYOUT(TLVVideoFrame, plane, 32, 64);
    CHECK_LAYOUT(TLVUserStateChangedEvent, userId, 5128, 20520);
    CHECK_LAYOUT(TLVUserStateChangedEvent, screenPublished, 10264, 20520);
    CHECK_LAYOUT(TLVUserStateChangedEvent, mediaType, 15392, 20520);
    CHECK_LAYOUT(TLVSpeechActivityEvent, activeSpeakersCount, 5152, 5160);
    CHECK_LAYOUT(TLVMediaStatsEvent, avOffset, 10316, 10320);
    CHECK_LAYOUT(TLVMessageEvent, srcUserId, 10248, 10256);
    CHECK_LAYOUT(TLVMediaIssueEvent, message, 10256, 15380);
    CHECK_LAYOUT(TLVDeviceListChangedEvent, videoInChanged, 2, 3);
    CHECK_LAYOUT(TLVServiceListener, onMediaStreamFailure, 112, 120);
}

typedef void (*ListCall)(TLVDeviceListCallback, TLVPlatformHandle, void*);
typedef void (*SelectCall)(TLVResultCallback, TLVPlatformHandle, void*, const TLVString*);
typedef void (*SelectedCall)(TLVTextResultCallback, TLVPlatformHandle, void*);

/* Set by --expect-audio-devices: a sound server with a microphone and a speaker runs. */
static int expectAudioDevices = 0;

/* Lists one kind of audio device; selects the first when there is one; a selection that is
 * no number is refused. */
static void check_audio_devices(TLVPlatformHandle platform, struct Outcome* outcome, ListCall list,
                                SelectCall select, SelectedCall selected) {
    TLVString id;
    begin(outcome);
    list(&on_devices, platform, outcome);
    CHECK(wait_for(outcome) == 0);
    CHECK(!expectAudioDevices || outcome->count > 0);
    if (outcome->count > 0) {
        CHECK(strcmp(outcome->firstId, "0") == 0);
        id = text_of("0");
        begin(outcome);
        select(&on_result, platform, outcome, &id);
        CHECK(wait_for(outcome) == 0);
        begin(outcome);
        selected(&on_text, platform, outcome);
        CHECK(wait_for(outcome) == 0 && strcmp(outcome->text, "0") == 0);
    }
    id = text_of("first");
    begin(outcome);
    select(&on_result, platform, outcome, &id);
    CHECK(wait_for(outcome) == 1002);
    CHECK(strncmp(outcome->text, "Invalid device id: ", 19) == 0);
}

/* One engine instance over the library's own service: version, devices, the preview. */
static void check_instance(struct Outcome* outcome) {
    TLVInitOptions options;
    TLVPlatformHandle platform;

    memset(&options, 0, sizeof options);
    begin(outcome);
    tlv_init_platform(&on_init, &options, outcome);
    /* Without a configuration to fetch, answered inside the call. */
    CHECK(outcome->done == 1 && outcome->code == 0);
    platform = outcome->platform;
    CHECK(platform != NULL);
    if (platform == NULL) {
        return;
    }

    begin(outcome);
    tlv_get_version(&on_text, platform, outcome);
    CHECK(wait_for(outcome) == 0);
    CHECK(strcmp(outcome->text, "3.0.2.10") == 0);

    begin(outcome);
    tlv_get_video_capture_device_names(&on_devices, platform, outcome);
    CHECK(wait_for(outcome) == 0);
    check_audio_devices(platform, outcome, &tlv_get_audio_capture_device_names, &tlv_set_audio_capture_device,
                        &tlv_get_audio_capture_device);
    check_audio_devices(platform, outcome, &tlv_get_audio_output_device_names, &tlv_set_audio_output_device,
                        &tlv_get_audio_output_device);

    /* No camera is selected: no preview. */
    begin(outcome);
    tlv_start_local_video(&on_text, platform, outcome);
    CHECK(wait_for(outcome) == 4001);
    CHECK(strcmp(outcome->text, "No video capture device available or device hasn't been set yet.") == 0);

    CHECK(tlv_release_platform(platform) == 0);
    CHECK(tlv_release_platform(platform) == -1);
}

int main(int argc, char** argv) {
    TLVError error;
    struct Outcome outcome;

    expectAudioDevices = argc > 1 && strcmp(argv[1], "--expect-audio-devices") == 0;
    check_layout();
    outcome_init(&outcome);

    memset(&error, 0, sizeof error);
    CHECK(tlv_no_error(&error) == 1);
    error.code = 2001;
    CHECK(tlv_no_error(&error) == 0);

    /* Calls with no instance are answered inside the call. */
    begin(&outcome);
    tlv_get_version(&on_text, NULL, &outcome);
    CHECK(outcome.done == 1 && outcome.code == 1002 && outcome.count == 0);
    CHECK(tlv_release_platform(NULL) == -1);

    check_instance(&outcome);

    if (failures == 0) {
        printf("C caller: all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}
