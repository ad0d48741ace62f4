/* One client of a call, using nothing of the engine but its C interface: it signs in to a
 * scope through the streamer resolver, publishes its audio (external audio, read from a file)
 * and waits for the other client. Then, told on stdin:
 *   "go"    it says its file while recording what it hears, 10 ms at a time at the pace of
 *           the clock, and prints "heard";
 *   "quit"  it leaves the scope and releases the engine.
 * It prints "met <user id>" once the other client is in the scope with its audio. Exit code 0
 * when every call was answered as expected.
 * Arguments: resolver-url authorities-file scope user-id expires salt signature say-file heard-file
 * (files of raw 48 kHz 16-bit mono samples). */
/* clock_nanosleep and the POSIX threads, in strict C11. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tests/tlv_sdk/native_api/CApiOutcome.h"
#include "tlv_sdk/include/tlv_api.h"

#define RATE 48000
#define FRAME (RATE / 100)

/* What the listener saw of the other client; written on the engine's events thread. */
struct Peer {
    pthread_mutex_t mutex;
    int64_t self;
    int64_t met;
};

static void on_user_event(void* opaque, const TLVUserStateChangedEvent* event) {
    struct Peer* peer = (struct Peer*)opaque;
    pthread_mutex_lock(&peer->mutex);
    if (event->userId != peer->self && event->isConnected && event->audioPublished && peer->met == 0) {
        peer->met = event->userId;
        printf("met %lld\n", (long long)event->userId);
        fflush(stdout);
    }
    pthread_mutex_unlock(&peer->mutex);
}

/* The whole file; NULL when it cannot be read. */
static int16_t* read_samples(const char* path, size_t* count) {
    FILE* file = fopen(path, "rb");
    long bytes;
    int16_t* samples;
    if (file == NULL) {
        return NULL;
    }
    fseek(file, 0, SEEK_END);
    bytes = ftell(file);
    fseek(file, 0, SEEK_SET);
    samples = malloc(bytes > 0 ? (size_t)bytes : 1);
    *count = samples != NULL && bytes > 0 ? fread(samples, sizeof(int16_t), (size_t)bytes / sizeof(int16_t), file) : 0;
    fclose(file);
    return samples;
}

/* Blocks until stdin gives `word` on a line of its own; 0 when stdin ends first. */
static int wait_for_word(const char* word) {
    char line[64];
    while (fgets(line, sizeof line, stdin) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        if (strcmp(line, word) == 0) {
            return 1;
        }
    }
    return 0;
}

static void set_property(TLVPlatformHandle platform, struct Outcome* outcome, const char* key, const char* value) {
    TLVString keyText = text_of(key);
    TLVString valueText = text_of(value);
    begin(outcome);
    tlv_set_property(&on_result, platform, outcome, &keyText, &valueText);
    CHECK(wait_for(outcome) == 0);
}

/* Says `said` while writing what the engine plays to `heard`, one frame each 10 ms. */
static void talk(TLVPlatformHandle platform, const int16_t* said, size_t count, FILE* heard) {
    struct timespec next;
    size_t frame;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (frame = 0; (frame + 1) * FRAME <= count; ++frame) {
        int16_t played[FRAME];
        int length = 0;
        CHECK(tlv_external_recording_insert_data(platform, said + frame * FRAME, FRAME, RATE, 0) == 0);
        CHECK(tlv_external_playout_get_data(platform, played, RATE, 0, &length) == 0);
        CHECK(length == FRAME);
        fwrite(played, sizeof(int16_t), (size_t)length, heard);
        next.tv_nsec += 10 * 1000 * 1000;
        if (next.tv_nsec >= 1000 * 1000 * 1000) {
            next.tv_nsec -= 1000 * 1000 * 1000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
}

int main(int argc, char** argv) {
    TLVInitOptions options;
    TLVServiceListener listener;
    TLVConnectionDescriptor descriptor;
    TLVPlatformHandle platform;
    struct Outcome outcome;
    struct Peer peer;
    TLVString scope;
    int16_t* said;
    size_t count = 0;
    FILE* heard;

    if (argc != 10) {
        fprintf(stderr, "usage: %s resolver-url authorities-file scope user-id expires salt signature say-file heard-file\n",
                argv[0]);
        return 2;
    }
    said = read_samples(argv[8], &count);
    heard = fopen(argv[9], "wb");
    if (said == NULL || heard == NULL) {
        fprintf(stderr, "cannot open %s or %s\n", argv[8], argv[9]);
        return 2;
    }
    outcome_init(&outcome);
    memset(&peer, 0, sizeof peer);
    pthread_mutex_init(&peer.mutex, NULL);
    peer.self = strtoll(argv[4], NULL, 10);

    memset(&options, 0, sizeof options);
    options.streamerEndpointResolver = text_of(argv[1]);
    begin(&outcome);
    tlv_init_platform(&on_init, &options, &outcome);
    CHECK(outcome.done == 1 && outcome.code == 0);
    platform = outcome.platform;
    if (platform == NULL) {
        return 1;
    }
    set_property(platform, &outcome, "global.service.caBundlePath", argv[2]);
    /* The program's own samples in place of a microphone and a speaker. */
    set_property(platform, &outcome, "global.dev.audio.enableExternalMedia", "1");
    begin(&outcome);
    tlv_set_application_id(&on_result, platform, &outcome, 1);
    CHECK(wait_for(&outcome) == 0);

    memset(&listener, 0, sizeof listener);
    listener.opaque = &peer;
    listener.onUserEvent = &on_user_event;
    begin(&outcome);
    tlv_add_service_listener(&on_result, platform, &outcome, &listener);
    CHECK(wait_for(&outcome) == 0);

    memset(&descriptor, 0, sizeof descriptor);
    scope = text_of(argv[3]);
    descriptor.scopeId = scope;
    descriptor.autopublishAudio = true;
    /* Always sent, and checked even without video: each limit must be above 0. */
    descriptor.videoStream.maxWidth = 320;
    descriptor.videoStream.maxHeight = 240;
    descriptor.videoStream.maxFps = 15;
    descriptor.videoStream.useAdaptation = true;
    descriptor.authDetails.userId = peer.self;
    descriptor.authDetails.expires = strtoll(argv[5], NULL, 10);
    descriptor.authDetails.salt = text_of(argv[6]);
    descriptor.authDetails.signature = text_of(argv[7]);
    begin(&outcome);
    tlv_connect(&on_result, platform, &outcome, &descriptor);
    if (wait_for(&outcome) != 0) {
        fprintf(stderr, "connect failed: %d %s\n", outcome.code, outcome.text);
        tlv_release_platform(platform);
        return 1;
    }

    if (failures == 0 && wait_for_word("go")) {
        talk(platform, said, count, heard);
        printf("heard\n");
        fflush(stdout);
    }
    fclose(heard);
    free(said);
    wait_for_word("quit");

    begin(&outcome);
    tlv_disconnect(&on_result, platform, &outcome, &scope);
    CHECK(wait_for(&outcome) == 0);
    CHECK(tlv_release_platform(platform) == 0);
    return failures == 0 ? 0 : 1;
}
