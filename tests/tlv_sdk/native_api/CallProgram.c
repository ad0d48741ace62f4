/* One client of a call, using nothing of the engine but its C interface. It signs in to a
 * scope through the streamer resolver, publishing its audio (external audio, read from a
 * file), and prints "met <user id>" once the other client is in the scope with its audio.
 * Then, told on stdin:
 *   "go"    it says its file while recording what it hears, 10 ms at a time at the pace of
 *           the clock, and prints "heard";
 *   "show"  it starts the preview of the first camera listed, prints "camera <width>x<height>"
 *           (its pictures' size as the preview shows them) and publishes the camera; once the
 *           other's camera is published it renders it, writing the top rows of each picture
 *           to a file, and after enough pictures prints "seen" (if they do not come, it writes
 *           its video's last statistics on stderr; media issues go there as they come);
 *   "quit"  it leaves the scope and releases the engine.
 * Audio and video take turns, so that the audio's pace does not depend on how fast the
 * machine codes pictures. Exit code 0 when every call was answered as expected.
 * Arguments: resolver-url authorities-file scope user-id expires salt signature say-file heard-file
 * seen-file. Sound files hold raw 48 kHz 16-bit mono samples; a say-file "-" has the program take
 * its sound from the sound server's microphone and play to its speaker instead (nothing to say,
 * nothing written to the heard file); the seen file, per picture, the
 * 32-bit format, width, height and row count, then that many rows of its first plane, each
 * `width` bytes. */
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
/* Enough rows of each picture seen to hold the code rows of the synthetic camera's pattern. */
#define SEEN_ROWS 8
#define SEEN_PICTURES 15
#define LIMIT_SECONDS 60

/* A video direction's last figures, each as its latest record that carried it. */
struct VideoFigures {
    int records;
    float fps;
    float netBps;
    int32_t packetsLost;
    float cpu;
    float totalCpu;
};

/* What the listener saw of the other client and of the own preview; written on the engine's
 * events thread. */
struct Peer {
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    int64_t self;
    int64_t met;
    TLVString cameraSink; /* empty until the other's camera is published */
    TLVString previewSink;
    /* The latest picture size a renderer reported, and its sink: the preview's first may come
     * before the call that starts the preview answers with its sink. */
    TLVString sizedSink;
    int32_t sizedWidth;
    int32_t sizedHeight;
    struct VideoFigures sent;
    struct VideoFigures received;
};

/* The renderer's answer and the pictures it shows: both come with the render call's opaque
 * pointer, which points here (and so at the outcome, its first member). */
struct Viewer {
    struct Outcome outcome;
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    FILE* seen;
    int pictures;
};

static int same_text(const TLVString* one, const TLVString* other) {
    return one->length == other->length && memcmp(one->body, other->body, one->length) == 0;
}

/* Waits while `ready` says no; 1 once it says yes, 0 after the limit. */
static int wait_until(pthread_mutex_t* mutex, pthread_cond_t* changed, int (*ready)(const void*), const void* state) {
    struct timespec deadline;
    int result;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += LIMIT_SECONDS;
    pthread_mutex_lock(mutex);
    while (!ready(state) && pthread_cond_timedwait(changed, mutex, &deadline) == 0) {
    }
    result = ready(state);
    pthread_mutex_unlock(mutex);
    return result;
}

static void on_user_event(void* opaque, const TLVUserStateChangedEvent* event) {
    struct Peer* peer = (struct Peer*)opaque;
    pthread_mutex_lock(&peer->mutex);
    if (event->userId != peer->self && event->isConnected && event->audioPublished && peer->met == 0) {
        peer->met = event->userId;
        pthread_cond_signal(&peer->changed);
    }
    pthread_mutex_unlock(&peer->mutex);
}

static void on_stream_event(void* opaque, const TLVUserStateChangedEvent* event) {
    struct Peer* peer = (struct Peer*)opaque;
    const TLVString video = text_of("video");
    pthread_mutex_lock(&peer->mutex);
    if (event->userId == peer->met && same_text(&event->mediaType, &video) && event->videoPublished) {
        peer->cameraSink = event->videoSinkId;
        pthread_cond_signal(&peer->changed);
    }
    pthread_mutex_unlock(&peer->mutex);
}

static void on_frame_size(void* opaque, const TLVVideoFrameSizeChangedEvent* event) {
    struct Peer* peer = (struct Peer*)opaque;
    pthread_mutex_lock(&peer->mutex);
    peer->sizedSink = event->sinkId;
    peer->sizedWidth = event->width;
    peer->sizedHeight = event->height;
    pthread_cond_signal(&peer->changed);
    pthread_mutex_unlock(&peer->mutex);
}

static void keep_latest(float* kept, float value) {
    if (value != 0) {
        *kept = value;
    }
}

static void on_media_stats(void* opaque, const TLVMediaStatsEvent* event) {
    struct Peer* peer = (struct Peer*)opaque;
    const TLVString video = text_of("video");
    struct VideoFigures* figures = event->direction == 0 ? &peer->sent : &peer->received;
    if (!same_text(&event->mediaType, &video)) {
        return;
    }
    pthread_mutex_lock(&peer->mutex);
    ++figures->records;
    keep_latest(&figures->fps, event->fps);
    keep_latest(&figures->netBps, event->netBps);
    keep_latest(&figures->cpu, event->cpu);
    keep_latest(&figures->totalCpu, event->totalCpu);
    if (event->cumulativePacketLoss != 0) {
        figures->packetsLost = event->cumulativePacketLoss;
    }
    pthread_mutex_unlock(&peer->mutex);
}

static void on_media_issue(void* opaque, const TLVMediaIssueEvent* event) {
    (void)opaque;
    fprintf(stderr, "media issue %s: %.*s (%.*s, code %d)\n", event->isActive ? "begins" : "ends",
            (int)event->message.length, event->message.body, (int)event->mediaType.length, event->mediaType.body,
            (int)event->issueCode);
}

static void print_figures(const char* direction, const struct VideoFigures* figures) {
    fprintf(stderr, "video %s: %d records, %.1f pictures/s, %.0f bit/s, %d packets lost, cpu %.0f %% (machine %.0f %%)\n",
            direction, figures->records, figures->fps, figures->netBps, (int)figures->packetsLost, figures->cpu,
            figures->totalCpu);
}

static int peer_met(const void* state) { return ((const struct Peer*)state)->met != 0; }

static int preview_shown(const void* state) {
    const struct Peer* peer = (const struct Peer*)state;
    return peer->previewSink.length != 0 && same_text(&peer->sizedSink, &peer->previewSink);
}

static int camera_published(const void* state) { return ((const struct Peer*)state)->cameraSink.length != 0; }

static int enough_seen(const void* state) { return ((const struct Viewer*)state)->pictures >= SEEN_PICTURES; }

/* Runs on the engine's renderer thread only. */
static void on_picture(void* opaque, const TLVVideoFrame* frame) {
    struct Viewer* viewer = (struct Viewer*)opaque;
    int32_t header[4];
    int row;
    if (frame->height < SEEN_ROWS || frame->width <= 0) {
        return;
    }
    header[0] = frame->format;
    header[1] = frame->width;
    header[2] = frame->height;
    header[3] = SEEN_ROWS;
    fwrite(header, sizeof header, 1, viewer->seen);
    for (row = 0; row < SEEN_ROWS; ++row) {
        fwrite(frame->plane[0] + row * frame->stride[0], 1, (size_t)frame->width, viewer->seen);
    }
    pthread_mutex_lock(&viewer->mutex);
    ++viewer->pictures;
    pthread_cond_signal(&viewer->changed);
    pthread_mutex_unlock(&viewer->mutex);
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

static void say(const char* line) {
    printf("%s\n", line);
    fflush(stdout);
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

/* Starts the preview of the first camera listed and says its pictures' size. */
static void start_camera(TLVPlatformHandle platform, struct Outcome* outcome, struct Peer* peer) {
    TLVString camera;
    char line[64];
    begin(outcome);
    tlv_get_video_capture_device_names(&on_devices, platform, outcome);
    CHECK(wait_for(outcome) == 0 && outcome->count > 0);
    camera = text_of(outcome->firstId);
    begin(outcome);
    tlv_set_video_capture_device(&on_result, platform, outcome, &camera);
    CHECK(wait_for(outcome) == 0);
    begin(outcome);
    tlv_start_local_video(&on_text, platform, outcome);
    CHECK(wait_for(outcome) == 0);
    pthread_mutex_lock(&peer->mutex);
    peer->previewSink = text_of(outcome->text);
    pthread_mutex_unlock(&peer->mutex);
    CHECK(wait_until(&peer->mutex, &peer->changed, &preview_shown, peer));
    snprintf(line, sizeof line, "camera %dx%d", (int)peer->sizedWidth, (int)peer->sizedHeight);
    say(line);
}

/* Publishes the camera and renders the other's into the viewer until it has seen enough. */
static void show(TLVPlatformHandle platform, struct Outcome* outcome, struct Peer* peer, const TLVString* scope,
                 struct Viewer* viewer) {
    const TLVString video = text_of("video");
    TLVRenderRequest render;
    start_camera(platform, outcome, peer);
    begin(outcome);
    tlv_publish(&on_result, platform, outcome, scope, &video, NULL);
    CHECK(wait_for(outcome) == 0);
    CHECK(wait_until(&peer->mutex, &peer->changed, &camera_published, peer));
    begin(outcome);
    tlv_start_measuring_stats(&on_result, platform, outcome, scope, 1); /* seconds */
    CHECK(wait_for(outcome) == 0);
    memset(&render, 0, sizeof render);
    render.sinkId = peer->cameraSink;
    render.frameCallback = &on_picture;
    begin(&viewer->outcome);
    tlv_direct_render_sink(&on_value, platform, viewer, &render);
    /* Answered inside the call. */
    CHECK(viewer->outcome.done == 1 && viewer->outcome.code == 0);
    if (!wait_until(&viewer->mutex, &viewer->changed, &enough_seen, viewer)) {
        pthread_mutex_lock(&viewer->mutex);
        fprintf(stderr, "only %d pictures shown\n", viewer->pictures);
        pthread_mutex_unlock(&viewer->mutex);
        pthread_mutex_lock(&peer->mutex);
        print_figures("sent", &peer->sent);
        print_figures("received", &peer->received);
        pthread_mutex_unlock(&peer->mutex);
        ++failures;
    }
    begin(outcome);
    tlv_stop_render(&on_result, platform, outcome, viewer->outcome.value);
    CHECK(wait_for(outcome) == 0);
}

int main(int argc, char** argv) {
    TLVInitOptions options;
    TLVServiceListener listener;
    TLVConnectionDescriptor descriptor;
    TLVPlatformHandle platform;
    struct Outcome outcome;
    struct Peer peer;
    struct Viewer viewer;
    TLVString scope;
    int16_t* said;
    size_t count = 0;
    FILE* heard;
    char line[64];
    int ownDevices;

    if (argc != 11) {
        fprintf(stderr,
                "usage: %s resolver-url authorities-file scope user-id expires salt signature say-file heard-file "
                "seen-file\n",
                argv[0]);
        return 2;
    }
    ownDevices = strcmp(argv[8], "-") == 0;
    said = ownDevices ? NULL : read_samples(argv[8], &count);
    heard = fopen(argv[9], "wb");
    memset(&viewer, 0, sizeof viewer);
    viewer.seen = fopen(argv[10], "wb");
    if ((said == NULL && !ownDevices) || heard == NULL || viewer.seen == NULL) {
        fprintf(stderr, "cannot open %s, %s or %s\n", argv[8], argv[9], argv[10]);
        return 2;
    }
    outcome_init(&outcome);
    outcome_init(&viewer.outcome);
    pthread_mutex_init(&viewer.mutex, NULL);
    pthread_cond_init(&viewer.changed, NULL);
    memset(&peer, 0, sizeof peer);
    pthread_mutex_init(&peer.mutex, NULL);
    pthread_cond_init(&peer.changed, NULL);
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
    if (!ownDevices) {
        /* The program's own samples in place of a microphone and a speaker. */
        set_property(platform, &outcome, "global.dev.audio.enableExternalMedia", "1");
    }
    begin(&outcome);
    tlv_set_application_id(&on_result, platform, &outcome, 1);
    CHECK(wait_for(&outcome) == 0);

    memset(&listener, 0, sizeof listener);
    listener.opaque = &peer;
    listener.onUserEvent = &on_user_event;
    listener.onMediaStreamEvent = &on_stream_event;
    listener.onVideoFrameSizeChanged = &on_frame_size;
    listener.onMediaStats = &on_media_stats;
    listener.onMediaIssue = &on_media_issue;
    begin(&outcome);
    tlv_add_service_listener(&on_result, platform, &outcome, &listener);
    CHECK(wait_for(&outcome) == 0);

    memset(&descriptor, 0, sizeof descriptor);
    scope = text_of(argv[3]);
    descriptor.scopeId = scope;
    descriptor.autopublishAudio = true;
    /* The camera's pictures as they are (the engine takes 1280x720 or 800x600 by the machine's
     * processor), so that the pattern keeps its size; each limit must be above 0. */
    descriptor.videoStream.maxWidth = 1280;
    descriptor.videoStream.maxHeight = 720;
    descriptor.videoStream.maxFps = 15;
    descriptor.videoStream.useAdaptation = false;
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
    CHECK(wait_until(&peer.mutex, &peer.changed, &peer_met, &peer));
    snprintf(line, sizeof line, "met %lld", (long long)peer.met);
    say(line);

    if (failures == 0 && wait_for_word("go")) {
        talk(platform, said, count, heard);
        say("heard");
    }
    fclose(heard);
    free(said);
    if (failures == 0 && wait_for_word("show")) {
        show(platform, &outcome, &peer, &scope, &viewer);
        say("seen");
    }
    fclose(viewer.seen);
    wait_for_word("quit");

    begin(&outcome);
    tlv_disconnect(&on_result, platform, &outcome, &scope);
    CHECK(wait_for(&outcome) == 0);
    CHECK(tlv_release_platform(platform) == 0);
    return failures == 0 ? 0 : 1;
}
