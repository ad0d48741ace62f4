/* A C caller of the engine library. Compiled as C, so the header must be C; the layout
 * checks repeat the engine's own from the caller's side of the boundary. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "tlv_sdk/include/tlv_api.h"

static int failures = 0;

#define CHECK(condition)                                                      \
    do {                                                                      \
        if (!(condition)) {                                                   \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                       \
        }                                                                     \
    } while (0)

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

struct InitOutcome {
    int calls;
    int code;
    char message[TLV_STRING_CAPACITY];
    TLVPlatformHandle platform;
};

static void on_init(void* opaque, const TLVError* error, TLVPlatformHandle platform) {
    struct InitOutcome* outcome = (struct InitOutcome*)opaque;
    ++outcome->calls;
    outcome->code = error->code;
    memcpy(outcome->message, error->message.body, error->message.length);
    outcome->message[error->message.length] = '\0';
    outcome->platform = platform;
}

static void on_text(void* opaque, const TLVError* error, const TLVString* text) {
    int* codes = (int*)opaque;
    codes[0] = error->code;
    codes[1] = (int)text->length;
}

int main(void) {
    TLVError error;
    TLVInitOptions options;
    struct InitOutcome outcome;
    int codes[2] = {0, -1};

    check_layout();

    memset(&error, 0, sizeof error);
    CHECK(tlv_no_error(&error) == 1);
    error.code = 2001;
    CHECK(tlv_no_error(&error) == 0);

    /* The library holds no service yet: creating one fails inside the call, without a handle. */
    memset(&options, 0, sizeof options);
    memset(&outcome, 0, sizeof outcome);
    tlv_init_platform(&on_init, &options, &outcome);
    CHECK(outcome.calls == 1);
    CHECK(outcome.code == 1006);
    CHECK(strcmp(outcome.message, "Error creating service") == 0);
    CHECK(outcome.platform == NULL);

    /* Calls with no instance are answered inside the call. */
    tlv_get_version(&on_text, NULL, codes);
    CHECK(codes[0] == 1002 && codes[1] == 0);
    CHECK(tlv_release_platform(NULL) == -1);

    if (failures == 0) {
        printf("C caller: all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}
