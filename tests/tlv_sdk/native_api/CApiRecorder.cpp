/*
 * Turns what the C API hands its result callbacks into one line of text per answer, so that tests
 * can compare whole answers as strings. A callback finds its Recorder through the opaque pointer,
 * notes the thread it runs on, formats the error and the result, and adds the line to the journal
 * last. The two text helpers convert between std::string and the fixed-size TLVString that crosses
 * the C boundary.
 */
#include "tests/tlv_sdk/native_api/CApiRecorder.h"

#include <algorithm>
#include <cstring>

namespace tlv::test {

namespace {

// The flag is set but not cleared here, so a single callback on the test's thread is enough to
// keep it true.
Recorder& recorderOf(void* opaque) {
    auto& recorder = *static_cast<Recorder*>(opaque);
    if (std::this_thread::get_id() == recorder.testThread) {
        recorder.ranOnTestThread = true;
    }
    return recorder;
}

std::string errorText(const TLVError* error) { return std::to_string(error->code) + " " + textOf(error->message); }

}  // namespace

TLVString tlvText(const std::string& text) {
    TLVString record;
    std::memset(&record, 0, sizeof record);
    // The text must fit the record's body, as no length is checked here. A shorter one is followed
    // by zero bytes.
    std::memcpy(record.body, text.data(), text.size());
    record.length = static_cast<std::uint32_t>(text.size());
    return record;
}

std::string textOf(const TLVString& text) { return std::string(text.body, text.length); }

void Recorder::none(void* opaque, const TLVError* error) {
    recorderOf(opaque).journal.add("none " + errorText(error));
}

void Recorder::text(void* opaque, const TLVError* error, const TLVString* text) {
    recorderOf(opaque).journal.add("text " + errorText(error) + "|" + textOf(*text));
}

void Recorder::integer(void* opaque, const TLVError* error, int value) {
    recorderOf(opaque).journal.add("integer " + errorText(error) + "|" + std::to_string(value));
}

void Recorder::devices(void* opaque, const TLVError* error, const TLVDevice* devices, unsigned int count) {
    // Tells a null array from a list that is merely empty.
    std::string list = devices == nullptr ? "null" : "";
    for (unsigned int i = 0; i < count; ++i) {
        list += " " + textOf(devices[i].id) + "=" + textOf(devices[i].label);
        // The sound server's name of a microphone or speaker, after the id's own NUL.
        const std::string key(devices[i].id.body + std::min<std::size_t>(devices[i].id.length, TLV_STRING_CAPACITY - 1) + 1);
        list += key.empty() ? "" : "(" + key + ")";
    }
    recorderOf(opaque).journal.add("devices " + errorText(error) + "|" + list);
}

void Recorder::sources(void* opaque, const TLVError* error, const TLVScreenCaptureSource* sources,
                       unsigned int count) {
    std::string list = sources == nullptr ? "null" : "";
    for (unsigned int i = 0; i < count; ++i) {
        const TLVScreenCaptureSource& source = sources[i];
        list += " " + textOf(source.id) + "=" + textOf(source.title) + " " + std::to_string(source.width) + "x" +
                std::to_string(source.height) + " " +
                (source.imageData == nullptr
                     ? "no image"
                     : std::string(reinterpret_cast<const char*>(source.imageData), source.imageLength));
    }
    recorderOf(opaque).journal.add("sources " + errorText(error) + "|" + list);
}

}  // namespace tlv::test
