// Answers reach the callback of their own request, on the events thread, through the
// converter of the request's kind.
#include <functional>

#include "tests/tlv_sdk/native_api/CApiFixture.h"
#include "tests/tlv_sdk/support/LogCapture.h"

namespace tlv::test {
namespace {

using ResultsTest = CApiTest;

// The version call goes out first and gets id 0, the volume call id 1. Answering 1 before 0 puts
// the integer first in the journal, so results handed out in calling order instead of by id would
// show here. Both must have arrived before the journal is compared, because the callbacks run on
// another thread.
TEST_F(ResultsTest, AnswersInReverseOrderReachTheirOwnCallbacksOnTheEventsThread) {
    tlv_get_version(&Recorder::text, platform, &recorder);
    tlv_get_volume(&Recorder::integer, platform, &recorder);
    ASSERT_TRUE(plugin.waitForRequests(2));

    answer("1", "35");
    answer("0", R"("3.0.2.10")");
    ASSERT_TRUE(recorder.journal.waitForCount("", 2));
    EXPECT_EQ(recorder.journal.calls(), (std::vector<std::string>{"integer 0 |35", "text 0 |3.0.2.10"}));
    EXPECT_FALSE(recorder.ranOnTestThread);
}

// One row of the table: the call to make, the rest of its JSON answer and the journal line it must
// lead to. The name is printed on failure, since the rows share one test body.
struct Conversion {
    const char* name;
    std::function<void(TLVPlatformHandle, void*)> call;
    std::string response;  // after "id":"0",
    // Kind, error code, message, then a bar and the value: "integer 4005 VoiceEngine error|-1". A
    // call that yields no value has no bar.
    std::string delivered;
};

TEST_F(ResultsTest, EachKindOfResultIsConverted) {
    const TLVString key = tlvText("k");
    // A false status discards the result: the integer becomes -1, and the list null even though
    // the answer holds ["m"]. Cameras keep their member names as ids and are sorted by them, so
    // usb-1 comes before usb-2 despite arriving second. Speakers from an object are sorted too but
    // numbered, so "a" becomes 0. A result of the wrong JSON type, or an error code that is not a
    // number, gives -1 although the status is true.
    const std::vector<Conversion> conversions{
        {"failed text", [](auto p, auto o) { tlv_get_version(&Recorder::text, p, o); },
         R"("result":null,"status":false,"errorCode":4001,"errorMessage":"no camera"})", "text 4001 no camera|"},
        {"failed integer", [](auto p, auto o) { tlv_get_volume(&Recorder::integer, p, o); },
         R"("result":null,"status":false,"errorCode":4005,"errorMessage":"VoiceEngine error"})",
         "integer 4005 VoiceEngine error|-1"},
        {"failed list", [](auto p, auto o) { tlv_get_audio_capture_device_names(&Recorder::devices, p, o); },
         R"("result":["m"],"status":false,"errorCode":4003,"errorMessage":"x"})", "devices 4003 x|null"},
        {"cameras in member-name order",
         [](auto p, auto o) { tlv_get_video_capture_device_names(&Recorder::devices, p, o); },
         R"("result":{"usb-2":"Webcam B","usb-1":"Webcam A"},"status":true})",
         "devices 0 | usb-1=Webcam A usb-2=Webcam B"},
        {"no cameras", [](auto p, auto o) { tlv_get_video_capture_device_names(&Recorder::devices, p, o); },
         R"("result":{},"status":true})", "devices 0 |null"},
        {"microphones by position", [](auto p, auto o) { tlv_get_audio_capture_device_names(&Recorder::devices, p, o); },
         R"("result":["Built-in","Headset"],"status":true})", "devices 0 | 0=Built-in 1=Headset"},
        {"microphones with the sound server's names",
         [](auto p, auto o) { tlv_get_audio_capture_device_names(&Recorder::devices, p, o); },
         R"("result":[{"name":"Default","key":""},{"name":"Headset","key":"usb-2"}],"status":true})",
         "devices 0 | 0=Default 1=Headset(usb-2)"},
        {"speakers from an object", [](auto p, auto o) { tlv_get_audio_output_device_names(&Recorder::devices, p, o); },
         R"("result":{"b":"Second","a":"First"},"status":true})", "devices 0 | 0=First 1=Second"},
        {"screen sources",
         [](auto p, auto o) { tlv_get_screen_capture_sources(&Recorder::sources, p, o, 160); },
         R"("result":[{"id":"w1","title":"Editor","image":{"width":160,"height":90,"base64":"UE5H"}},)"
         R"({"id":"s0","title":"Screen","image":{"width":160,"height":100,"base64":""}}],"status":true})",
         "sources 0 | w1=Editor 160x90 PNG s0=Screen 160x100 no image"},
        {"a text where a list was asked for",
         [](auto p, auto o) { tlv_get_video_capture_device_names(&Recorder::devices, p, o); },
         R"("result":"camera","status":true})", "devices -1 Failed to parse service response. Internal error|null"},
        {"an object where a text was asked for", [&](auto p, auto o) { tlv_get_property(&Recorder::text, p, o, &key); },
         R"("result":{"a":1},"status":true})", "text -1 Failed to parse service response. Internal error|"},
        {"an unreadable error code", [](auto p, auto o) { tlv_stop_local_video(&Recorder::none, p, o); },
         R"("result":null,"status":true,"errorCode":"x","errorMessage":""})",
         "none -1 Failed to parse service response. Internal error"},
    };
    for (const Conversion& conversion : conversions) {
        // Both journals are emptied before the call, so that entry 0 of each belongs to this row.
        recorder.journal.clear();
        plugin.journal().clear();
        conversion.call(platform, &recorder);
        ASSERT_TRUE(plugin.waitForRequests(1)) << conversion.name;
        const std::string request = plugin.requests()[0];
        // The id starts after the 7 characters {"id":" and ends at the next quote. It is read from
        // the request because ids go on counting from row to row on the same platform.
        const std::string id = request.substr(7, request.find('"', 7) - 7);
        plugin.respond(R"({"id":")" + id + R"(",)" + conversion.response + "\n");
        ASSERT_TRUE(recorder.journal.waitFor("")) << conversion.name;
        EXPECT_EQ(recorder.journal.calls()[0], conversion.delivered) << conversion.name;
    }
}

// The first answer to 0 finds its call, which has no callback, and passes silently; the repeat
// finds none and gives the single warning. Both unreadable texts log an error: one is not JSON,
// the other is valid JSON but an array.
TEST_F(ResultsTest, UnmatchedAndUnreadableAnswersReachNoCallback) {
    LogCapture log;
    tlv_stop_local_video(nullptr, platform, &recorder);  // answered, but nobody to tell
    tlv_get_version(&Recorder::text, platform, &recorder);
    ASSERT_TRUE(plugin.waitForRequests(2));

    answer("0", "null");
    answer("0", "null");  // the call is gone once answered
    plugin.respond("not json\n");
    plugin.respond("[1,2]\n");
    // A good answer last shows that the bad ones did not stop delivery, and gives the test
    // something to wait for before it counts.
    answer("1", R"("v")");
    ASSERT_TRUE(recorder.journal.waitFor("text"));
    EXPECT_EQ(recorder.journal.calls(), std::vector<std::string>{"text 0 |v"});
    EXPECT_EQ(log.count(logging::WARN, "Could not find a pending call for the result"), 1);
    EXPECT_EQ(log.count(logging::ERROR, "Failed to parse service response. Internal error"), 2);
}

}  // namespace
}  // namespace tlv::test
