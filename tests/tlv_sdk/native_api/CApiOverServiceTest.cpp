// The C API over the service built into the library, down to a recording facade: requests,
// answers and events make the whole way, and releasing the platform releases the facade.
#include <cstring>

#include "tests/tlv_sdk/logic/adapter/RecordingFacade.h"
#include <gtest/gtest.h>

#include "tests/tlv_sdk/native_api/CApiRecorder.h"
#include "tlv_sdk/src/client/core/StratelServiceExporter.h"

namespace {

// Global because the service is created through a plain function pointer, which can capture
// nothing. SetUp fills it before the platform is initialised and TearDown empties it, so one
// test's facade is not handed to the next.
std::shared_ptr<tlv::test::RecordingFacade> currentFacade;

// Has the signature of the createService entry point and forwards its arguments unchanged; the
// lambda ignores what it is given and hands out the facade of the running test.
int createServiceOverRecordingFacade(zeb::sstub::ServiceMessageCallback result,
                                     zeb::sstub::ServiceMessageCallback event, const char* version, int length,
                                     void* opaque, zeb::sstub::ServiceHandle* service) {
    return tlv::plugin::createServiceWithFacade([](auto) { return currentFacade; }, result, event, version, length,
                                                opaque, service);
}

}  // namespace

namespace zeb::sstub {

// The library's entry points, with a service whose facade the test holds.
std::shared_ptr<StratelServiceStub> createLibraryStub() {
    ServiceEntryPoints entryPoints = tlv::plugin::libraryEntryPoints();
    // Just this entry is replaced. The others stay the library's own, so requests and answers
    // still pass through its real service code.
    entryPoints.createService = &createServiceOverRecordingFacade;
    return std::make_shared<StratelServiceStub>(entryPoints);
}

}  // namespace zeb::sstub

namespace tlv::test {
namespace {

class CApiOverServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        currentFacade = facade;
        TLVInitOptions options;
        std::memset(&options, 0, sizeof options);
        // With zeroed options there is no configuration to fetch, so the callback runs inside the
        // call and platform can be checked right after it.
        tlv_init_platform(
            [](void* opaque, const TLVError* error, TLVPlatformHandle platform) {
                // A failed ASSERT leaves just this lambda; platform then stays null and the
                // ASSERT_NE below ends the set-up.
                ASSERT_EQ(error->code, 0);
                *static_cast<TLVPlatformHandle*>(opaque) = platform;
            },
            &options, &platform);
        ASSERT_NE(platform, nullptr);
    }
    void TearDown() override {
        // Null when the test has released the platform itself; a second release would return -1.
        if (platform != nullptr) {
            EXPECT_EQ(tlv_release_platform(platform), 0);
        }
        currentFacade.reset();
    }

    // The test's own reference keeps the journal readable after the platform has let go of the
    // facade.
    std::shared_ptr<RecordingFacade> facade = std::make_shared<RecordingFacade>();
    TLVPlatformHandle platform = nullptr;
    Recorder recorder;
};

// Allowing no senders at all is refused with nothing changed: it would block everyone.
TEST_F(CApiOverServiceTest, CallsReachTheFacadeAndAreAnswered) {
    const TLVString scope = tlvText("room");
    const TLVString badPort = tlvText("socks");
    const int64_t senders[] = {5, 9};
    tlv_get_audio_capture_device_names(&Recorder::devices, platform, &recorder);
    // A null list with count 0 is refused; the next call gets through as {5,9}, its missing media
    // name taken as video.
    tlv_set_allowed_senders(&Recorder::none, platform, &recorder, &scope, nullptr, nullptr, 0);
    tlv_set_allowed_senders(&Recorder::none, platform, &recorder, &scope, nullptr, senders, 2);
    // Port 0 lies outside 1-65535, so this is refused as well; the host is mere filler.
    tlv_set_proxy_server(&Recorder::none, platform, &recorder, &badPort, &scope, 0);
    tlv_start_local_video(&Recorder::text, platform, &recorder);
    ASSERT_TRUE(recorder.journal.waitForCount("", 5));
    EXPECT_EQ(recorder.journal.calls(), (std::vector<std::string>{
                                            "devices 0 | 0=Built-in 1=Headset(usb-headset)",
                                            "none 1002 Not enough params given",
                                            "none 0 ",
                                            "none 1002 Proxy server port must be in range 1-65535",
                                            "text 0 |preview-1",
                                        }));
    // The refused calls leave no trace here: five requests became three facade calls.
    EXPECT_EQ(facade->journal.callsStartingWith({"getAudio", "setAllowedSenders", "setProxy", "startLocal"}),
              (std::vector<std::string>{"getAudioCaptureDeviceNames", "setAllowedSenders room {5,9} video",
                                        "startLocalVideo"}));
}

TEST_F(CApiOverServiceTest, TheFacadesEventsReachTheListener) {
    TLVServiceListener listener;
    std::memset(&listener, 0, sizeof listener);
    listener.opaque = &recorder;
    listener.onMessage = [](void* opaque, const TLVMessageEvent* event) {
        static_cast<Recorder*>(opaque)->journal.add("message " + textOf(event->scopeId) + " " +
                                                    std::to_string(event->srcUserId) + " " + textOf(event->data));
    };
    tlv_add_service_listener(&Recorder::none, platform, &recorder, &listener);
    // The listener must be registered before the event is raised, or the message could be missed.
    ASSERT_TRUE(recorder.journal.waitFor("none 0"));
    facade->listener->onMessage("room", 17, "hello");
    ASSERT_TRUE(recorder.journal.waitFor("message"));
    EXPECT_EQ(recorder.journal.callsStartingWith({"message"}), std::vector<std::string>{"message room 17 hello"});
}

TEST_F(CApiOverServiceTest, ReleasingThePlatformReleasesTheFacade) {
    ASSERT_EQ(tlv_release_platform(platform), 0);
    // Keeps TearDown from releasing the same handle again.
    platform = nullptr;
    EXPECT_EQ(facade->journal.count("release"), 1);
}

}  // namespace
}  // namespace tlv::test
