// Answers and events of the plug-in service as the C API side reads them: a response goes
// through every result converter, an event through the events adapter to a listener that
// wants every event. Every text handed on must fit its record and end with a NUL.
#include "tests/fuzz/support/FuzzSupport.h"

#include <string>

#include "tlv_sdk/src/client/bindings/native_api/src/ResultConverters.h"
#include "tlv_sdk/src/client/bindings/native_api/src/TLVEventsAdapter.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace {

void checkText(const TLVString& text) {
    // Comes first because the length is the index read next: a length equal to the capacity would
    // leave no room for the NUL.
    FUZZ_CHECK(text.length < TLV_STRING_CAPACITY);
    FUZZ_CHECK(text.body[text.length] == '\0');
}

void checkError(const TLVError* error) { checkText(error->message); }

// Reads nothing from the record; it only fills a listener slot so that these events have a
// receiver too.
template <typename Record>
void checkRecord(void*, const Record*) {}

TLVServiceListener everyEvent() {
    // Value-initialised, so a callback not assigned below is null rather than indeterminate.
    TLVServiceListener listener{};
    listener.onVideoFrameSizeChanged = [](void*, const TLVVideoFrameSizeChangedEvent* e) { checkText(e->sinkId); };
    listener.onConnectionLost = [](void*, const TLVConnectionLostEvent* e) { checkText(e->errMessage); };
    listener.onSessionReconnected = [](void*, const TLVSessionReconnectedEvent* e) { checkText(e->scopeId); };
    listener.onUserEvent = [](void*, const TLVUserStateChangedEvent* e) { checkText(e->screenSinkId); };
    listener.onMediaStreamEvent = [](void*, const TLVUserStateChangedEvent* e) { checkText(e->mediaType); };
    listener.onMicActivity = &checkRecord<TLVMicActivityEvent>;
    listener.onSpeechActivity = [](void*, const TLVSpeechActivityEvent* e) {
        // Pointer and count must agree: null exactly when the count is zero, for both arrays.
        FUZZ_CHECK((e->speechActivity == nullptr) == (e->speechActivityCount == 0));
        FUZZ_CHECK((e->activeSpeakers == nullptr) == (e->activeSpeakersCount == 0));
        // Adding up the elements touches each one the counts promise, so a count larger than its
        // array becomes an out-of-bounds read that a memory checker can see.
        std::int64_t sum = 0;
        for (unsigned i = 0; i < e->speechActivityCount; ++i) sum += e->speechActivity[i].activity;
        for (unsigned i = 0; i < e->activeSpeakersCount; ++i) sum += e->activeSpeakers[i];
        (void)sum;
    };
    listener.onMicGain = &checkRecord<TLVMicGainEvent>;
    listener.onDeviceListChanged = &checkRecord<TLVDeviceListChangedEvent>;
    listener.onMediaStats = [](void*, const TLVMediaStatsEvent* e) { checkText(e->mediaType); };
    listener.onMessage = [](void*, const TLVMessageEvent* e) { checkText(e->data); };
    listener.onMediaConnTypeChanged = [](void*, const TLVMediaConnTypeChangedEvent* e) {
        checkText(e->connectionType);
    };
    listener.onMediaIssue = [](void*, const TLVMediaIssueEvent* e) { checkText(e->message); };
    return listener;
}

// Each converter call returns a callable, which is run at once on the same response. An exception
// from one leaves the function and skips those after it.
void convertEveryWay(const zeb::sstub::TLVServiceResponse& response) {
    using namespace zeb::n_api;
    noResult([](void*, const TLVError* error) { checkError(error); }, nullptr)(response);
    // Error and text are both dereferenced without a null test, so the converter has to supply
    // both records whether the response reports success or failure.
    textResult([](void*, const TLVError* error, const TLVString* text) {
        checkError(error);
        checkText(*text);
    }, nullptr)(response);
    integerResult([](void*, const TLVError* error, int) { checkError(error); }, nullptr)(response);
    // Shared by the camera and audio device converters, which deliver the same list form.
    const TLVDeviceListCallback devices = [](void*, const TLVError* error, const TLVDevice* list, unsigned count) {
        checkError(error);
        FUZZ_CHECK((list == nullptr) == (count == 0));
        for (unsigned i = 0; i < count; ++i) {
            checkText(list[i].label);
            checkText(list[i].id);
        }
    };
    cameraListResult(devices, nullptr)(response);
    audioDeviceListResult(devices, nullptr)(response);
    screenSourcesResult([](void*, const TLVError* error, const TLVScreenCaptureSource* list, unsigned count) {
        checkError(error);
        FUZZ_CHECK((list == nullptr) == (count == 0));
        for (unsigned i = 0; i < count; ++i) {
            checkText(list[i].title);
            FUZZ_CHECK((list[i].imageData == nullptr) == (list[i].imageLength == 0));
            if (list[i].imageLength > 0) {
                // Reading the last byte tests the stated length, index 9 for a length of 10;
                // volatile keeps the compiler from dropping the read.
                volatile std::uint8_t last = list[i].imageData[list[i].imageLength - 1];
                (void)last;
            }
        }
    }, nullptr)(response);
}

}  // namespace

// The first byte chooses: even, a response; odd, an event.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is nothing to choose by, and size - 1 below would wrap round to a
    // huge length.
    if (size == 0) {
        return 0;
    }
    // Built from pointer and length, so NUL bytes inside the input stay in the text.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Only StratelException counts as a refusal; an exception of another type leaves the entry
    // point and ends the run as a crash.
    try {
        // For the input 4{} the first byte is 52, which is even, so {} is parsed as a response.
        if (data[0] % 2 == 0) {
            convertEveryWay(zeb::sstub::parseResponse(text));
        } else {
            // A new adapter for each event, so listeners don't pile up from one input to the next.
            // The listener is added before dispatch so that it's there to receive the event.
            zeb::n_api::TLVEventsAdapter adapter;
            adapter.addListener(everyEvent());
            adapter.dispatch(zeb::sstub::parseEvent(text));
        }
    } catch (const tlv::StratelException&) {
        // Refused documents are the readers' to refuse.
    }
    return 0;
}
