/* What one call of the engine's C interface answered, for C callers that wait for it. */
#ifndef TESTS_TLV_SDK_NATIVE_API_CAPIOUTCOME_H
#define TESTS_TLV_SDK_NATIVE_API_CAPIOUTCOME_H

#include <pthread.h>
#include <stdio.h>

#include "tlv_sdk/include/tlv_api.h"

/* Checks that failed so far; a program's exit code. */
extern int failures;

#define CHECK(condition)                                                                \
    do {                                                                                \
        if (!(condition)) {                                                             \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);     \
            ++failures;                                                                 \
        }                                                                               \
    } while (0)

/* Filled on the engine's events thread (or inside the call). */
struct Outcome {
    pthread_mutex_t mutex;
    pthread_cond_t answered;
    int done;
    int code;
    char text[TLV_STRING_CAPACITY + 1];
    unsigned int count;
    char firstId[TLV_STRING_CAPACITY + 1];
    int value;
    TLVPlatformHandle platform;
};

void outcome_init(struct Outcome* outcome);
void copy_text(char* target, const TLVString* text);
TLVString text_of(const char* text);
/* Before each call: forgets the last answer. */
void begin(struct Outcome* outcome);
/* Takes the error, wakes the waiter and unlocks the mutex the callback locked. */
void finish(struct Outcome* outcome, const TLVError* error);
/* The answer's code; -3 when none came within a generous limit. */
int wait_for(struct Outcome* outcome);

/* Result callbacks for the answers' kinds; the opaque pointer is the Outcome. */
void on_init(void* opaque, const TLVError* error, TLVPlatformHandle platform);
void on_result(void* opaque, const TLVError* error);
void on_text(void* opaque, const TLVError* error, const TLVString* text);
/* Keeps the number of devices and the first one's id. */
void on_devices(void* opaque, const TLVError* error, const TLVDevice* devices, unsigned int count);
void on_value(void* opaque, const TLVError* error, int value);

#endif
