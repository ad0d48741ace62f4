// Each request export sends one exact JSON request; ids count up from "0" per instance.
#include <cstring>
#include <functional>

#include "tests/tlv_sdk/native_api/CApiFixture.h"

namespace tlv::test {
namespace {

using RequestsTest = CApiTest;

// One row of the table below: the export to call, how to call it with a platform and an opaque,
// and the JSON expected from it. The name is used in failure messages.
struct Builder {
    const char* name;
    std::function<void(TLVPlatformHandle, void*)> call;
    std::string request;  // the text after the id
};

// Runs the table against one platform, so the ids also prove that the count goes up by one with
// each request, whichever export sends it.
TEST_F(RequestsTest, EveryBuilderSendsItsExactRequest) {
    const TLVString scope = tlvText("scope-1");
    const TLVString video = tlvText("video");
    const TLVString key = tlvText("global.a");
    // The second id is 2^53 + 1, which a double cannot hold: passing through one would make it
    // 9007199254740992 and the comparison would fail.
    const int64_t senders[] = {5, 9007199254740993};
    // Goes by pointer, because null has a meaning of its own: the message is for the whole scope
    // and the request has two parameters. With this pointer the id 77 becomes the third.
    const int64_t recipient = 77;
    TLVMediaPublishOptions publishOptions;
    // Zeroed first, so that the fields not set below hold no leftover bytes that could reach the
    // JSON.
    std::memset(&publishOptions, 0, sizeof publishOptions);
    publishOptions.windowId = tlvText("win-3");
    publishOptions.nativeWidth = 1280;

    TLVConnectionDescriptor descriptor;
    // The zeroed record has an empty url, and the expected request then has no "url" key at all. A
    // false flag is different: autopublishVideo is not set here and is still written as false.
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.scopeId = tlvText("room");
    descriptor.autopublishAudio = true;
    // Given as width, height, frame rate and adaptation. The JSON lists its keys alphabetically,
    // so maxFps 15 comes first there and maxWidth 640 third.
    descriptor.videoStream = {640, 360, 15, true};
    descriptor.authDetails.userId = 42;
    descriptor.authDetails.expires = 1700000000;
    descriptor.authDetails.salt = tlvText("s");
    descriptor.authDetails.signature = tlvText("sig");
    // Must be copied after the fields above are filled, since both connect rows expect the same
    // authDetails and videoStream. This one swaps the scope for a url, and the request then
    // carries "url" and no "scopeId".
    TLVConnectionDescriptor withUrl = descriptor;
    withUrl.url = tlvText("https://streamer:443");
    withUrl.scopeId = tlvText("");

    const std::vector<Builder> builders{
        {"get_version", [](auto p, auto o) { tlv_get_version(&Recorder::text, p, o); },
         R"("methodName":"getVersion","params":null})"},
        {"set_application_id", [](auto p, auto o) { tlv_set_application_id(&Recorder::none, p, o, 1234567890123); },
         R"("methodName":"setApplicationId","params":[1234567890123]})"},
        {"fetch_config", [&](auto p, auto o) { tlv_fetch_config(&Recorder::none, p, o, &key); },
         R"("methodName":"fetchConfig","params":["global.a"]})"},
        {"set_allowed_senders",
         [&](auto p, auto o) { tlv_set_allowed_senders(&Recorder::none, p, o, &scope, &video, senders, 2); },
         R"("methodName":"setAllowedSenders","params":["scope-1","video",[5,9007199254740993]]})"},
        {"set_allowed_senders without media or senders",
         [&](auto p, auto o) { tlv_set_allowed_senders(&Recorder::none, p, o, &scope, nullptr, nullptr, 0); },
         R"("methodName":"setAllowedSenders","params":["scope-1","video"]})"},
        {"set_proxy_server",
         [&](auto p, auto o) {
             // These two records are gone once the lambda returns, before the loop waits for the
             // request, so their text has to be taken over within the call.
             const TLVString type = tlvText("socks"), host = tlvText("proxy.local");
             tlv_set_proxy_server(&Recorder::none, p, o, &type, &host, 1080);
         },
         R"("methodName":"setProxyServer","params":["socks","proxy.local",1080]})"},
        {"get_video_capture_device_names",
         [](auto p, auto o) { tlv_get_video_capture_device_names(&Recorder::devices, p, o); },
         R"("methodName":"getVideoCaptureDeviceNames","params":null})"},
        {"set_video_capture_device", [&](auto p, auto o) { tlv_set_video_capture_device(&Recorder::none, p, o, &key); },
         R"("methodName":"setVideoCaptureDevice","params":["global.a"]})"},
        {"get_video_capture_device", [](auto p, auto o) { tlv_get_video_capture_device(&Recorder::text, p, o); },
         R"("methodName":"getVideoCaptureDevice","params":null})"},
        {"get_audio_capture_device_names",
         [](auto p, auto o) { tlv_get_audio_capture_device_names(&Recorder::devices, p, o); },
         R"("methodName":"getAudioCaptureDeviceNames","params":null})"},
        {"set_audio_capture_device", [&](auto p, auto o) { tlv_set_audio_capture_device(&Recorder::none, p, o, &key); },
         R"("methodName":"setAudioCaptureDevice","params":["global.a"]})"},
        {"get_audio_capture_device", [](auto p, auto o) { tlv_get_audio_capture_device(&Recorder::text, p, o); },
         R"("methodName":"getAudioCaptureDevice","params":null})"},
        {"get_audio_output_device_names",
         [](auto p, auto o) { tlv_get_audio_output_device_names(&Recorder::devices, p, o); },
         R"("methodName":"getAudioOutputDeviceNames","params":null})"},
        {"set_audio_output_device", [&](auto p, auto o) { tlv_set_audio_output_device(&Recorder::none, p, o, &key); },
         R"("methodName":"setAudioOutputDevice","params":["global.a"]})"},
        {"get_audio_output_device", [](auto p, auto o) { tlv_get_audio_output_device(&Recorder::text, p, o); },
         R"("methodName":"getAudioOutputDevice","params":null})"},
        {"monitor_mic_activity", [](auto p, auto o) { tlv_monitor_mic_activity(&Recorder::none, p, o, true); },
         R"("methodName":"monitorMicActivity","params":[true]})"},
        {"monitor_speech_activity",
         [&](auto p, auto o) { tlv_monitor_speech_activity(&Recorder::none, p, o, &scope, false); },
         R"("methodName":"monitorSpeechActivity","params":["scope-1",false]})"},
        {"start_playing_test_sound", [](auto p, auto o) { tlv_start_playing_test_sound(&Recorder::none, p, o); },
         R"("methodName":"playTestSound","params":null})"},
        {"play_test_sound",
         [](auto p, auto o) {
             // Sends the same method name as tlv_start_playing_test_sound; only the parameter
             // tells them apart, null there and the file name here.
             const TLVString file = tlvText("ring.wav");
             tlv_play_test_sound(&Recorder::none, p, o, &file);
         },
         R"("methodName":"playTestSound","params":["ring.wav"]})"},
        {"set_volume", [](auto p, auto o) { tlv_set_volume(&Recorder::none, p, o, -3); },
         R"("methodName":"setSpeakersVolume","params":[-3]})"},
        {"get_volume", [](auto p, auto o) { tlv_get_volume(&Recorder::integer, p, o); },
         R"("methodName":"getSpeakersVolume","params":null})"},
        {"start_local_video", [](auto p, auto o) { tlv_start_local_video(&Recorder::text, p, o); },
         R"("methodName":"startLocalVideo","params":[640,480]})"},
        {"stop_local_video", [](auto p, auto o) { tlv_stop_local_video(&Recorder::none, p, o); },
         R"("methodName":"stopLocalVideo","params":null})"},
        {"get_screen_capture_sources",
         [](auto p, auto o) { tlv_get_screen_capture_sources(&Recorder::sources, p, o, 320); },
         R"("methodName":"getScreenCaptureSources","params":[320]})"},
        {"connect with a scope", [&](auto p, auto o) { tlv_connect(&Recorder::none, p, o, &descriptor); },
         R"("methodName":"connect","params":[{"authDetails":{"expires":1700000000,"salt":"s","signature":"sig",)"
         R"("userId":42},"autopublishAudio":true,"autopublishVideo":false,"scopeId":"room","videoStream":)"
         R"({"maxFps":15,"maxHeight":360,"maxWidth":640,"useAdaptation":true}}]})"},
        {"connect with a url", [&](auto p, auto o) { tlv_connect(&Recorder::none, p, o, &withUrl); },
         R"("methodName":"connect","params":[{"authDetails":{"expires":1700000000,"salt":"s","signature":"sig",)"
         R"("userId":42},"autopublishAudio":true,"autopublishVideo":false,"url":"https://streamer:443",)"
         R"("videoStream":{"maxFps":15,"maxHeight":360,"maxWidth":640,"useAdaptation":true}}]})"},
        {"disconnect", [&](auto p, auto o) { tlv_disconnect(&Recorder::none, p, o, &scope); },
         R"("methodName":"disconnect","params":["scope-1"]})"},
        {"publish with options",
         [&](auto p, auto o) {
             // The options arrive as an object in third place; the next row passes a null pointer
             // for them and expects a literal null in that place.
             const TLVString screen = tlvText("screen");
             tlv_publish(&Recorder::none, p, o, &scope, &screen, &publishOptions);
         },
         R"("methodName":"publish","params":["scope-1","screen",{"nativeWidth":1280,"windowId":"win-3"}]})"},
        {"publish without options", [&](auto p, auto o) { tlv_publish(&Recorder::none, p, o, &scope, &video, nullptr); },
         R"("methodName":"publish","params":["scope-1","video",null]})"},
        {"unpublish", [&](auto p, auto o) { tlv_unpublish(&Recorder::none, p, o, &scope, &video); },
         R"("methodName":"unpublish","params":["scope-1","video"]})"},
        {"send_message to the scope",
         [&](auto p, auto o) { tlv_send_message(&Recorder::none, p, o, &scope, "hi\0there", 8, nullptr); },
         R"("methodName":"sendMessage","params":["scope-1","hi\u0000there"]})"},
        {"send_message to a user",
         [&](auto p, auto o) { tlv_send_message(&Recorder::none, p, o, &scope, "hello", 5, &recipient); },
         R"("methodName":"sendMessage","params":["scope-1","hello",77]})"},
        {"start_measuring_stats", [&](auto p, auto o) { tlv_start_measuring_stats(&Recorder::none, p, o, &scope, 1000); },
         R"("methodName":"startMeasuringStatistics","params":["scope-1",1000]})"},
        {"stop_measuring_stats", [&](auto p, auto o) { tlv_stop_measuring_stats(&Recorder::none, p, o, &scope); },
         R"("methodName":"stopMeasuringStatistics","params":["scope-1"]})"},
        {"set_property", [&](auto p, auto o) { tlv_set_property(&Recorder::none, p, o, &key, &scope); },
         R"("methodName":"setProperty","params":["global.a","scope-1"]})"},
        {"get_property", [&](auto p, auto o) { tlv_get_property(&Recorder::text, p, o, &key); },
         R"("methodName":"getProperty","params":["global.a"]})"},
    };

    // One request at a time: the next export is called only when the previous request has arrived,
    // so index, id and row stay in step.
    for (std::size_t i = 0; i < builders.size(); ++i) {
        builders[i].call(platform, &recorder);
        // Has to be an ASSERT, since the next line reads element i, which would not exist if the
        // request never came.
        ASSERT_TRUE(plugin.waitForRequests(i + 1)) << builders[i].name;
        // For row 0 this is {"id":"0","methodName":"getVersion","params":null} and a newline,
        // which ends each request.
        EXPECT_EQ(plugin.requests()[i], R"({"id":")" + std::to_string(i) + R"(",)" + builders[i].request + "\n")
            << builders[i].name;
    }
    // The recorder was the opaque of each call. Sending alone must not run a callback; that waits
    // for an answer, and this test gives none.
    EXPECT_EQ(recorder.journal.calls().size(), 0u) << "nothing was answered yet";
}

// Covers both ways in which the length can disagree with the body: shorter than the text in it,
// and larger than the body itself.
TEST_F(RequestsTest, ATextLongerThanItsLengthIsSentAsLongAsTheLengthSays) {
    TLVString scope = tlvText("scope-1");
    scope.length = 5;  // "scope"; bytes after it do not count
    TLVString over = tlvText("x");
    over.length = 6000;  // more than the body holds: the whole body counts
    // Comes after tlvText and overwrites its "x", so the body has no NUL anywhere. The request
    // must then hold exactly 5120 letters, neither 6000 nor a text cut at some terminator.
    std::memset(over.body, 'y', sizeof over.body);
    tlv_disconnect(&Recorder::none, platform, &recorder, &scope);
    tlv_disconnect(&Recorder::none, platform, &recorder, &over);
    ASSERT_TRUE(plugin.waitForRequests(2));
    EXPECT_EQ(plugin.requests()[0], R"({"id":"0","methodName":"disconnect","params":["scope"]})" "\n");
    EXPECT_EQ(plugin.requests()[1],
              R"({"id":"1","methodName":"disconnect","params":[")" + std::string(5120, 'y') + "\"]}\n");
}

// A null or released handle is answered with an error inside the call, by the export's kind.
TEST_F(RequestsTest, ANullOrReleasedHandleIsAnsweredWithAnError) {
    // Keeps the handle's value past the release, so that the loop can pass a handle that was valid
    // once.
    TLVPlatformHandle released = platform;
    ASSERT_EQ(tlv_release_platform(platform), 0);
    // Cleared so that the released handle is not used again through the member; releasing it twice
    // gives -1, as the end of the loop checks.
    platform = nullptr;

    // The cast gives both elements one type; a bare nullptr next to a handle would leave the
    // list's type undeducible.
    for (TLVPlatformHandle handle : {static_cast<TLVPlatformHandle>(nullptr), released}) {
        // Both passes expect the same seven lines, so the first pass's lines have to go before the
        // second.
        recorder.journal.clear();
        const TLVString scope = tlvText("s");
        TLVServiceListener listener;
        // An empty listener is enough, because the handle is what gets refused.
        std::memset(&listener, 0, sizeof listener);
        tlv_get_version(&Recorder::text, handle, &recorder);
        tlv_get_volume(&Recorder::integer, handle, &recorder);
        tlv_get_audio_output_device_names(&Recorder::devices, handle, &recorder);
        tlv_get_screen_capture_sources(&Recorder::sources, handle, &recorder, 100);
        tlv_disconnect(&Recorder::none, handle, &recorder, &scope);
        tlv_add_service_listener(&Recorder::none, handle, &recorder, &listener);
        tlv_stop_render(&Recorder::none, handle, &recorder, 3);
        // No wait is needed before this, as the errors come inside the calls. The part after the
        // bar depends on the kind: empty for a text, -1 for an integer, a null array for lists,
        // and no bar at all where there is no result.
        EXPECT_EQ(recorder.journal.calls(), (std::vector<std::string>{
                                                "text 1002 Invalid platform handle|",
                                                "integer 1002 Invalid platform handle|-1",
                                                "devices 1002 Invalid platform handle|null",
                                                "sources 1002 Invalid platform handle|null",
                                                "none 1002 Invalid platform handle",
                                                "none 1002 Invalid platform handle",
                                                "none 1002 Invalid platform handle",
                                            }));
        // The remaining exports take no callback, so a bad handle shows in the return value: false
        // for drawing, -1 for audio and for the release.
        TLVDrawRequest draw{};
        EXPECT_FALSE(tlv_draw(handle, &draw));
        std::int16_t samples[160] = {};
        int count = 0;
        EXPECT_EQ(tlv_external_recording_insert_data(handle, samples, 160, 16000, 0), -1);
        EXPECT_EQ(tlv_external_playout_get_data(handle, samples, 16000, 0, &count), -1);
        EXPECT_EQ(tlv_release_platform(handle), -1);
    }
    // Covers both passes: not one of the refused calls may have sent a request to the plug-in.
    EXPECT_EQ(plugin.requests().size(), 0u);
}

}  // namespace
}  // namespace tlv::test
