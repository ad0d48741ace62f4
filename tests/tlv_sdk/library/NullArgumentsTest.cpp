// Every C API export of the built library, called by a host with one of its pointer arguments left
// null: the host gets the export's failure value (1002 through the callback where there is
// one, -1 or 0 where the export returns it) and goes on; nothing is followed.
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tlv_sdk/library/LoadedPlatform.h"
#include "tests/tlv_sdk/native_api/CApiRecorder.h"

namespace tlv::test {
namespace {

// One row of the table: the loop in the test runs `make`, reduces the outcome to a string and
// compares that with `expected`. `call` is used only to label the output.
struct Case {
    std::string call;  // the export and the argument left null
    // Makes the call with `recorder` as the opaque pointer and answers what it returned, if anything.
    std::function<std::string(TLVPlatformHandle platform, Recorder* recorder)> make;
    // A non-empty return value takes precedence over the journal, so a row checks one or the
    // other, not both.
    std::string expected;  // what it returned, or what its callback received; empty: nothing at all
};

// The prefix keeps the string from being empty, which the loop would take as a call that returned
// nothing: returned(0) gives "returns 0".
std::string returned(int value) { return "returns " + std::to_string(value); }

// The answer of a callback of that kind to a refused call of the export.
std::string refused(const std::string& kind, const std::string& exportName) {
    // What follows the message depends on the callback: "none" carries no result, "integer"
    // carries -1, and the remaining kind, "text", carries an empty string after the bar. So
    // refused("integer", "tlv_render_sink") is "integer 1002 Null argument passed to
    // tlv_render_sink|-1".
    const std::string result = kind == "none" ? "" : kind == "integer" ? "|-1" : "|";
    // The message names the export but not the argument, so two rows for one export, such as those
    // of tlv_publish, expect the same string and differ only in `call`.
    return kind + " 1002 Null argument passed to " + exportName + result;
}

// Init hands its callback a platform handle, so it gets a recorder function of its own. It notes
// whether a handle came with the error: a refusal must read "init 1002 no platform".
void recordInit(void* opaque, const TLVError* error, TLVPlatformHandle platform) {
    static_cast<Recorder*>(opaque)->journal.add("init " + std::to_string(error->code) +
                                                (platform == nullptr ? " no platform" : " platform"));
}

using NullArgumentsTest = LoadedPlatformTest;

// The rows run in order on the one platform that SetUp made. A refused call therefore has to leave
// it usable for the rows after it and for TearDown, which expects its release to return 0.
TEST_F(NullArgumentsTest, EveryPointerArgumentLeftNullIsRefused) {
    // These two texts fill whichever text arguments a row does not test. They need only be
    // non-null, since the expected answer is about the null beside them.
    const TLVString scope = tlvText("room");
    const TLVString word = tlvText("video");
    // The zeroed listener and requests give the rows without a callback a real address to pass, so
    // that the callback is the pointer left null there.
    const TLVServiceListener listener{};
    const TLVRenderSinkRequest sinkRequest{};
    const TLVRenderRequest renderRequest{};
    std::int16_t samples[160] = {};
    int count = 0;
    // Lambdas with [&] refer to the locals above and to the fixture's `options`. That holds
    // because the table is used up before this function returns.
    const std::vector<Case> cases{
        {"tlv_no_error error", [](auto, auto) { return returned(TLV_EXPORT(tlv_no_error)(nullptr)); }, returned(0)},
        {"tlv_init_platform options",
         [](auto, Recorder* r) {
             // Init takes the opaque pointer last and no platform, so the fixture's handle is
             // ignored. The row expects no second platform, and so has nothing to release.
             TLV_EXPORT(tlv_init_platform)(&recordInit, nullptr, r);
             return "";
         },
         "init 1002 no platform"},
        {"tlv_init_platform callback",
         [&](auto, Recorder* r) {
             // These are the same zeroed options that SetUp initialised a platform with, which
             // leaves the missing callback as the difference.
             TLV_EXPORT(tlv_init_platform)(nullptr, &options, r);
             return "";
         },
         ""},
        {"tlv_add_service_listener listener",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_add_service_listener)(&Recorder::none, p, r, nullptr);
             return "";
         },
         refused("none", "tlv_add_service_listener")},
        {"tlv_add_service_listener callback",
         [&](auto p, Recorder* r) {
             // Without a callback the refusal has nowhere to go. The empty expectation means that
             // the call came back and left nothing in the recorder.
             TLV_EXPORT(tlv_add_service_listener)(nullptr, p, r, &listener);
             return "";
         },
         ""},
        {"tlv_fetch_config url",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_fetch_config)(&Recorder::none, p, r, nullptr);
             return "";
         },
         refused("none", "tlv_fetch_config")},
        {"tlv_set_allowed_senders scope",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_set_allowed_senders)(&Recorder::none, p, r, nullptr, nullptr, nullptr, 0);
             return "";
         },
         refused("none", "tlv_set_allowed_senders")},
        {"tlv_set_allowed_senders ids",
         [&](auto p, Recorder* r) {
             // Unlike the row above, this one passes a count of 2 with null pointers: the call
             // claims entries that it does not supply, and must be refused before they are read.
             TLV_EXPORT(tlv_set_allowed_senders)(&Recorder::none, p, r, &scope, nullptr, nullptr, 2);
             return "";
         },
         refused("none", "tlv_set_allowed_senders")},
        {"tlv_set_proxy_server type",
         [&](auto p, Recorder* r) {
             // "room" serves as the host here, and "video" as the type in the next row. Neither is
             // meant as a real proxy setting; the null has to be what is reported.
             TLV_EXPORT(tlv_set_proxy_server)(&Recorder::none, p, r, nullptr, &scope, 80);
             return "";
         },
         refused("none", "tlv_set_proxy_server")},
        {"tlv_set_proxy_server host",
         [&](auto p, Recorder* r) {
             TLV_EXPORT(tlv_set_proxy_server)(&Recorder::none, p, r, &word, nullptr, 80);
             return "";
         },
         refused("none", "tlv_set_proxy_server")},
        {"tlv_set_video_capture_device id",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_set_video_capture_device)(&Recorder::none, p, r, nullptr);
             return "";
         },
         refused("none", "tlv_set_video_capture_device")},
        {"tlv_set_audio_capture_device id",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_set_audio_capture_device)(&Recorder::none, p, r, nullptr);
             return "";
         },
         refused("none", "tlv_set_audio_capture_device")},
        {"tlv_set_audio_output_device id",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_set_audio_output_device)(&Recorder::none, p, r, nullptr);
             return "";
         },
         refused("none", "tlv_set_audio_output_device")},
        {"tlv_monitor_speech_activity scope",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_monitor_speech_activity)(&Recorder::none, p, r, nullptr, true);
             return "";
         },
         refused("none", "tlv_monitor_speech_activity")},
        {"tlv_play_test_sound file",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_play_test_sound)(&Recorder::none, p, r, nullptr);
             return "";
         },
         refused("none", "tlv_play_test_sound")},
        {"tlv_connect descriptor",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_connect)(&Recorder::none, p, r, nullptr);
             return "";
         },
         refused("none", "tlv_connect")},
        {"tlv_disconnect scope",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_disconnect)(&Recorder::none, p, r, nullptr);
             return "";
         },
         refused("none", "tlv_disconnect")},
        {"tlv_publish scope",
         [&](auto p, Recorder* r) {
             // The last argument is null in both tlv_publish rows; the rows differ in whether the
             // scope or the media type is null as well.
             TLV_EXPORT(tlv_publish)(&Recorder::none, p, r, nullptr, &word, nullptr);
             return "";
         },
         refused("none", "tlv_publish")},
        {"tlv_publish media type",
         [&](auto p, Recorder* r) {
             TLV_EXPORT(tlv_publish)(&Recorder::none, p, r, &scope, nullptr, nullptr);
             return "";
         },
         refused("none", "tlv_publish")},
        {"tlv_unpublish scope",
         [&](auto p, Recorder* r) {
             TLV_EXPORT(tlv_unpublish)(&Recorder::none, p, r, nullptr, &word);
             return "";
         },
         refused("none", "tlv_unpublish")},
        {"tlv_unpublish media type",
         [&](auto p, Recorder* r) {
             TLV_EXPORT(tlv_unpublish)(&Recorder::none, p, r, &scope, nullptr);
             return "";
         },
         refused("none", "tlv_unpublish")},
        {"tlv_send_message scope",
         [](auto p, Recorder* r) {
             // The length 2 matches "hi", so the bytes are in order and the scope is the argument
             // under test.
             TLV_EXPORT(tlv_send_message)(&Recorder::none, p, r, nullptr, "hi", 2, nullptr);
             return "";
         },
         refused("none", "tlv_send_message")},
        {"tlv_send_message bytes",
         [&](auto p, Recorder* r) {
             // A length of 3 with no bytes behind it: following the pointer would read from null,
             // so the refusal has to come first.
             TLV_EXPORT(tlv_send_message)(&Recorder::none, p, r, &scope, nullptr, 3, nullptr);
             return "";
         },
         refused("none", "tlv_send_message")},
        {"tlv_start_measuring_stats scope",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_start_measuring_stats)(&Recorder::none, p, r, nullptr, 1000);
             return "";
         },
         refused("none", "tlv_start_measuring_stats")},
        {"tlv_stop_measuring_stats scope",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_stop_measuring_stats)(&Recorder::none, p, r, nullptr);
             return "";
         },
         refused("none", "tlv_stop_measuring_stats")},
        {"tlv_set_property key",
         [&](auto p, Recorder* r) {
             TLV_EXPORT(tlv_set_property)(&Recorder::none, p, r, nullptr, &word);
             return "";
         },
         refused("none", "tlv_set_property")},
        {"tlv_set_property value",
         [&](auto p, Recorder* r) {
             TLV_EXPORT(tlv_set_property)(&Recorder::none, p, r, &scope, nullptr);
             return "";
         },
         refused("none", "tlv_set_property")},
        {"tlv_get_property key",
         [](auto p, Recorder* r) {
             // The answer here comes through the text callback, so the expected string ends in a
             // bar with nothing after it.
             TLV_EXPORT(tlv_get_property)(&Recorder::text, p, r, nullptr);
             return "";
         },
         refused("text", "tlv_get_property")},
        {"tlv_render_sink request",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_render_sink)(&Recorder::integer, p, r, nullptr);
             return "";
         },
         refused("integer", "tlv_render_sink")},
        {"tlv_render_sink callback",
         [&](auto p, Recorder* r) {
             // The request is present but zeroed; with no callback, neither an error nor an
             // integer result can be delivered.
             TLV_EXPORT(tlv_render_sink)(nullptr, p, r, &sinkRequest);
             return "";
         },
         ""},
        {"tlv_direct_render_sink request",
         [](auto p, Recorder* r) {
             TLV_EXPORT(tlv_direct_render_sink)(&Recorder::integer, p, r, nullptr);
             return "";
         },
         refused("integer", "tlv_direct_render_sink")},
        {"tlv_direct_render_sink callback",
         [&](auto p, Recorder* r) {
             TLV_EXPORT(tlv_direct_render_sink)(nullptr, p, r, &renderRequest);
             return "";
         },
         ""},
        {"tlv_stop_render callback",
         [](auto p, Recorder* r) {
             // The last argument is a plain number, so it cannot be left null and gets no row.
             TLV_EXPORT(tlv_stop_render)(nullptr, p, r, 1);
             return "";
         },
         ""},
        {"tlv_draw request", [](auto p, auto) { return returned(TLV_EXPORT(tlv_draw)(p, nullptr)); }, returned(0)},
        {"tlv_external_recording_insert_data samples",
         [](auto p, auto) {
             // From tlv_draw on, the exports answer by return value. The recorder is not passed to
             // them, and `returned` turns the value into the string to compare.
             return returned(TLV_EXPORT(tlv_external_recording_insert_data)(p, nullptr, 160, 16000, 10));
         },
         returned(-1)},
        {"tlv_external_playout_get_data buffer",
         [&](auto p, auto) {
             // `count` has a real address here and `samples` is real in the next row, so each row
             // leaves exactly one of the two output pointers null.
             return returned(TLV_EXPORT(tlv_external_playout_get_data)(p, nullptr, 16000, 10, &count));
         },
         returned(-1)},
        {"tlv_external_playout_get_data count",
         [&](auto p, auto) {
             return returned(TLV_EXPORT(tlv_external_playout_get_data)(p, samples, 16000, 10, nullptr));
         },
         returned(-1)},
    };
    for (const Case& c : cases) {
        // Named before the call: a crash ends the program before any assertion could say which.
        std::cerr << "calling " << c.call << " with null" << std::endl;
        // A new recorder for each row keeps one row's callbacks out of the next. It lives only
        // until the end of the iteration, so the callback has to run before the call returns.
        Recorder recorder;
        const std::string value = c.make(platform, &recorder);
        const auto calls = recorder.journal.calls();
        // With no return value, the first recorded call is compared, or "" when there was none.
        // For tlv_connect the value is empty and the journal's first entry must be "none 1002 Null
        // argument passed to tlv_connect". EXPECT_EQ lets the remaining rows run after a mismatch.
        EXPECT_EQ(value.empty() ? (calls.empty() ? "" : calls.front()) : value, c.expected) << c.call;
    }
}

}  // namespace
}  // namespace tlv::test
