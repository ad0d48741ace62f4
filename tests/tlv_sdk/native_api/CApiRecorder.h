#pragma once

#include <string>
#include <thread>

#include "tests/tlv_sdk/support/CallJournal.h"
#include "tlv_sdk/include/tlv_api.h"

namespace tlv::test {

TLVString tlvText(const std::string& text);
std::string textOf(const TLVString& text);

// Result callbacks that write what they received into the CallJournal given as opaque, as
// "<kind> <code> <message>|<result>", and note whether they ran on the test's thread.
struct Recorder {
    CallJournal journal;
    std::thread::id testThread = std::this_thread::get_id();
    bool ranOnTestThread = false;

    static void none(void* opaque, const TLVError* error);
    static void text(void* opaque, const TLVError* error, const TLVString* text);
    static void integer(void* opaque, const TLVError* error, int value);
    static void devices(void* opaque, const TLVError* error, const TLVDevice* devices, unsigned int count);
    static void sources(void* opaque, const TLVError* error, const TLVScreenCaptureSource* sources,
                        unsigned int count);
};

}  // namespace tlv::test
