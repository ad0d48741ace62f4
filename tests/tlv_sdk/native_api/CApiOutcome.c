/* pthread_cond_timedwait and clock_gettime, in strict C11. */
#define _POSIX_C_SOURCE 200809L

#include "tests/tlv_sdk/native_api/CApiOutcome.h"

#include <string.h>
#include <time.h>

int failures = 0;

/* Run once per outcome, before any other function here uses its mutex. */
void outcome_init(struct Outcome* outcome) {
    memset(outcome, 0, sizeof *outcome);
    pthread_mutex_init(&outcome->mutex, NULL);
    pthread_cond_init(&outcome->answered, NULL);
}

/* The target needs room for length + 1 bytes. */
void copy_text(char* target, const TLVString* text) {
    memcpy(target, text->body, text->length);
    target[text->length] = '\0';
}

/* Call this before the API call it belongs to: run later, it could wipe an answer that is already
   in. The platform is left alone, so it carries over from one call to the next. */
void begin(struct Outcome* outcome) {
    pthread_mutex_lock(&outcome->mutex);
    outcome->done = 0;
    /* Stands until an answer overwrites it. */
    outcome->code = -2;
    outcome->text[0] = '\0';
    outcome->count = 0;
    outcome->firstId[0] = '\0';
    outcome->value = 0;
    pthread_mutex_unlock(&outcome->mutex);
}

/* Expects the mutex to be held by the calling callback and unlocks it, so the callback must not
   touch the outcome afterwards. */
void finish(struct Outcome* outcome, const TLVError* error) {
    outcome->code = error->code;
    if (error->code != 0) {
        copy_text(outcome->text, &error->message);
    }
    outcome->done = 1;
    pthread_cond_signal(&outcome->answered);
    pthread_mutex_unlock(&outcome->mutex);
}

/* Returns the answer's code, or -3 if none came within 60 seconds. The deadline is absolute, so
   spurious wake-ups do not extend it. */
int wait_for(struct Outcome* outcome) {
    struct timespec deadline;
    int code;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 60;
    pthread_mutex_lock(&outcome->mutex);
    /* Testing the flag first also covers an answer that came before the wait began. */
    while (!outcome->done) {
        if (pthread_cond_timedwait(&outcome->answered, &outcome->mutex, &deadline) != 0) {
            break;
        }
    }
    code = outcome->done ? outcome->code : -3;
    pthread_mutex_unlock(&outcome->mutex);
    return code;
}

void on_init(void* opaque, const TLVError* error, TLVPlatformHandle platform) {
    struct Outcome* outcome = (struct Outcome*)opaque;
    /* Unlocked in finish(), as in the other callbacks below. */
    pthread_mutex_lock(&outcome->mutex);
    outcome->platform = platform;
    finish(outcome, error);
}

void on_result(void* opaque, const TLVError* error) {
    struct Outcome* outcome = (struct Outcome*)opaque;
    pthread_mutex_lock(&outcome->mutex);
    finish(outcome, error);
}

void on_text(void* opaque, const TLVError* error, const TLVString* text) {
    struct Outcome* outcome = (struct Outcome*)opaque;
    pthread_mutex_lock(&outcome->mutex);
    /* Here the count is the text's length in bytes; in on_devices() it is the number of devices. */
    outcome->count = text->length;
    if (error->code == 0) {
        copy_text(outcome->text, text);
    }
    finish(outcome, error);
}

void on_devices(void* opaque, const TLVError* error, const TLVDevice* devices, unsigned int count) {
    struct Outcome* outcome = (struct Outcome*)opaque;
    pthread_mutex_lock(&outcome->mutex);
    outcome->count = count;
    /* With an empty list firstId keeps the empty text set by begin(). */
    if (count > 0) {
        copy_text(outcome->firstId, &devices[0].id);
    }
    finish(outcome, error);
}

void on_value(void* opaque, const TLVError* error, int value) {
    struct Outcome* outcome = (struct Outcome*)opaque;
    pthread_mutex_lock(&outcome->mutex);
    outcome->value = value;
    finish(outcome, error);
}

/* The text must fit into the body. The cleared record supplies the terminator, since only the
   characters themselves are copied. */
TLVString text_of(const char* text) {
    TLVString made;
    memset(&made, 0, sizeof made);
    made.length = (uint32_t)strlen(text);
    memcpy(made.body, text, made.length);
    return made;
}
