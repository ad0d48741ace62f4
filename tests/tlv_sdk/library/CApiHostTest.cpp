// A host of the C API on the built library: what it sets and draws is refused when the engine
// cannot take it, with the export's failure value, and the host goes on.
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tlv_sdk/library/HostProbe.h"
#include "tests/tlv_sdk/library/LoadedPlatform.h"
#include "tests/tlv_sdk/library/WindowDiesMidDraw.h"
#include "tests/tlv_sdk/media/x11/WaitFor.h"
#include "tests/tlv_sdk/native_api/CApiRecorder.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace tlv::test {
namespace {

// The host's own handler: it counts what reaches it.
int hostErrors = 0;
int countHostError(Display*, XErrorEvent*) {
    ++hostErrors;
    return 0;
}

class CApiHostTest : public LoadedPlatformTest {
protected:
    // A renderer of the first camera's preview, once it has a frame.
    void startPreviewRenderer(Repaints& repaints, int& rendererId);
    // Another renderer of that preview; `windowMode` as the request's value1.
    int startRenderer(Repaints& repaints, std::int32_t windowMode);
    void stopRenderer(int rendererId);
    bool draw(int rendererId, Surface surface);
    // What went wrong drawing as a host with its own X error handler; empty when nothing did.
    std::string drawWithHostErrorHandler(HostHandler handler);

    // Drawn into by the preview's renderer, which is stopped before the display goes.
    std::unique_ptr<DrawingSurfaces> surfaces;
    std::string previewSink;
};

TEST_F(CApiHostTest, PropertyValuesThePropertyDoesNotTakeAreInvalidArguments) {
    Recorder recorder;
    const auto& cases = propertyCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const PropertyCase& c = cases[i];
        const TLVString key = tlvText(c.key);
        const TLVString value = tlvText(c.value);
        TLV_EXPORT(tlv_set_property)(&Recorder::none, platform, &recorder, &key, &value);
        ASSERT_TRUE(recorder.journal.waitForCount("none", static_cast<int>(i) + 1)) << c.key << "=" << c.value;
        EXPECT_EQ(recorder.journal.calls()[i], c.refused ? "none 1002 Invalid value for property " + c.key : "none 0 ")
            << c.key << "=" << c.value;
    }
}

void CApiHostTest::startPreviewRenderer(Repaints& repaints, int& rendererId) {
    surfaces = std::make_unique<DrawingSurfaces>();
    ASSERT_EQ(surfaces->failure(), "");
    Recorder listed;
    TLV_EXPORT(tlv_get_video_capture_device_names)(&Recorder::devices, platform, &listed);
    ASSERT_TRUE(listed.journal.waitFor("devices"));
    const std::string cameras = listed.journal.calls().front();
    ASSERT_EQ(cameras.rfind("devices 0 | ", 0), 0u) << cameras;
    const std::string firstCamera = cameras.substr(12, cameras.find('=') - 12);
    const TLVString camera = tlvText(firstCamera);
    Recorder started;
    TLV_EXPORT(tlv_set_video_capture_device)(&Recorder::none, platform, &started, &camera);
    ASSERT_TRUE(started.journal.waitFor("none"));
    ASSERT_EQ(started.journal.calls().front(), "none 0 ");
    TLV_EXPORT(tlv_start_local_video)(&Recorder::text, platform, &started);
    ASSERT_TRUE(started.journal.waitFor("text"));
    const std::string preview = started.journal.calls().back();
    ASSERT_EQ(preview.rfind("text 0 |", 0), 0u) << preview;
    previewSink = preview.substr(8);
    rendererId = startRenderer(repaints, 0);
    ASSERT_GE(rendererId, 0);
    ASSERT_TRUE(repaints.waitForFirst()) << "no preview frame";
}

int CApiHostTest::startRenderer(Repaints& repaints, std::int32_t windowMode) {
    TLVRenderSinkRequest request;
    std::memset(&request, 0, sizeof request);
    request.sinkId = tlvText(previewSink);
    request.value1 = windowMode;
    request.callback = &Repaints::count;
    request.callbackOpaque = &repaints;
    Recorder rendering;
    TLV_EXPORT(tlv_render_sink)(&Recorder::integer, platform, &rendering, &request);
    const std::vector<std::string> answers = rendering.journal.calls();
    EXPECT_EQ(answers.size(), 1u);
    if (answers.size() != 1 || answers.front().rfind("integer 0 |", 0) != 0) {
        ADD_FAILURE() << (answers.empty() ? "no answer" : answers.front());
        return -1;
    }
    return std::stoi(answers.front().substr(11));
}

// The preview repaints into `repaints` until its renderer stops.
void CApiHostTest::stopRenderer(int rendererId) {
    Recorder stopped;
    TLV_EXPORT(tlv_stop_render)(&Recorder::none, platform, &stopped, rendererId);
    ASSERT_TRUE(stopped.journal.waitFor("none"));
    EXPECT_EQ(stopped.journal.calls().front(), "none 0 ");
}

bool CApiHostTest::draw(int rendererId, Surface surface) {
    const TLVDrawRequest request{{0, 0, DrawingSurfaces::kSurfaceHeight, DrawingSurfaces::kSurfaceWidth,
                                  surfaces->target(surface), rendererId}};
    return TLV_EXPORT(tlv_draw)(platform, &request);
}

std::string CApiHostTest::drawWithHostErrorHandler(HostHandler handler) {
    Repaints repaints;
    int rendererId = -1;
    startPreviewRenderer(repaints, rendererId);
    if (HasFatalFailure()) {
        return "no preview to draw";
    }
    XErrorHandler previous = nullptr;
    if (handler != HostHandler::SetAfterTheFirstDraw) {
        previous = XSetErrorHandler(countHostError);
    }
    if (!draw(rendererId, Surface::LiveWindow)) {
        return "the first draw failed";
    }
    if (handler == HostHandler::SetAfterTheFirstDraw) {
        XSetErrorHandler(countHostError);
    } else if (handler == HostHandler::XlibDefaultBackAfterTheFirstDraw) {
        XSetErrorHandler(previous);
    }
    for (int round = 0; round < 3; ++round) {
        if (draw(rendererId, Surface::Destroyed)) {
            return "a destroyed window was drawn into";
        }
    }
    if (!draw(rendererId, Surface::LiveWindow)) {
        return "the live window was not drawn into after the destroyed ones";
    }
    if (hostErrors != 0) {
        return std::to_string(hostErrors) + " of the engine's errors reached the host's handler";
    }
    return "";
}

// A camera preview's renderer draws into a rectangle the host gives; one that no picture fits
// is refused with false, whatever its sides, before anything is sized for it, and so is a
// window that is not there.
TEST_F(CApiHostTest, DrawingRefusesRectanglesNoPictureFits) {
    Repaints repaints;
    int rendererId = -1;
    ASSERT_NO_FATAL_FAILURE(startPreviewRenderer(repaints, rendererId));
    for (const DrawCase& c : drawCases()) {
        // Named before the call: a crash ends the program before any assertion could say which.
        std::cerr << "drawing " << c.name << std::endl;
        const TLVDrawRequest drawing = drawRequest(c, rendererId, *surfaces);
        EXPECT_PRED_FORMAT2(drawAnswerIsTheCases, c, TLV_EXPORT(tlv_draw)(platform, &drawing));
    }
    stopRenderer(rendererId);
}

// A host's paint thread and another may draw on one renderer: they take turns.
TEST_F(CApiHostTest, TwoThreadsDrawOnOneRenderer) {
    Repaints repaints;
    int rendererId = -1;
    ASSERT_NO_FATAL_FAILURE(startPreviewRenderer(repaints, rendererId));
    const DrawCount counted = drawFromTwoThreads(
        [&](const TLVDrawRequest& request) { return TLV_EXPORT(tlv_draw)(platform, &request); }, rendererId, *surfaces);
    EXPECT_EQ(counted.failed, 0) << "of " << counted.drawn;
    EXPECT_GT(counted.drawn, 2);
    stopRenderer(rendererId);
}

// The engine takes the errors of its own X requests itself: a host's handler, set before or after
// its first draw, gets none of them, and with Xlib's default back, which ends the process on any
// error it gets, the host lives on. Each host runs in a process of its own.
TEST_F(CApiHostTest, AHostsXErrorHandlerNeitherGetsNorDecidesTheEnginesErrors) {
    runAHostPerHandler([&](HostHandler handler) { return drawWithHostErrorHandler(handler); });
}

// A host destroying its window while the engine draws into it, with Xlib's default handler or its
// own set before or after the engine's first draw: the host lives, its handler gets its own errors
// and none of the engine's, and every draw after the window is gone answers false. Each host runs
// in a process of its own.
TEST_F(CApiHostTest, AWindowDestroyedDuringTheDrawsLeavesTheHostAndItsHandlerAlone) {
    runAHostPerHandler([&](HostHandler handler) {
        Repaints repaints;
        int rendererId = -1;
        startPreviewRenderer(repaints, rendererId);
        const int windowModeRenderer = startRenderer(repaints, 1);
        if (HasFailure() || windowModeRenderer < 0) {
            return std::string("no preview to draw");
        }
        return drawIntoWindowsThatDie(
            [&](const TLVDrawRequest& request) { return TLV_EXPORT(tlv_draw)(platform, &request); }, rendererId,
            windowModeRenderer, handler);
    });
}

// From inside its repaint callback a host may draw, stop the renderer or release the sink it
// draws: each works, on the engine's thread, and nothing waits for the callback to end.
TEST_F(CApiHostTest, TheRepaintCallbackMayDraw) {
    Repaints repaints;
    int rendererId = -1;
    ASSERT_NO_FATAL_FAILURE(startPreviewRenderer(repaints, rendererId));
    bool drawn = false;
    repaints.actInNextRepaint([&] { drawn = draw(rendererId, Surface::LiveWindow); });
    ASSERT_TRUE(repaints.waitUntilActed()) << "still inside the repaint callback";
    EXPECT_TRUE(drawn);
    stopRenderer(rendererId);
}

TEST_F(CApiHostTest, TheRepaintCallbackMayStopItsRenderer) {
    Repaints repaints;
    int rendererId = -1;
    ASSERT_NO_FATAL_FAILURE(startPreviewRenderer(repaints, rendererId));
    Recorder stopped;
    repaints.actInNextRepaint([&] { TLV_EXPORT(tlv_stop_render)(&Recorder::none, platform, &stopped, rendererId); });
    ASSERT_TRUE(repaints.waitUntilActed()) << "still inside the repaint callback";
    EXPECT_EQ(stopped.journal.calls(), std::vector<std::string>{"none 0 "});
    EXPECT_FALSE(draw(rendererId, Surface::LiveWindow));
}

TEST_F(CApiHostTest, TheRepaintCallbackMayReleaseTheSink) {
    Repaints repaints;
    int rendererId = -1;
    ASSERT_NO_FATAL_FAILURE(startPreviewRenderer(repaints, rendererId));
    Recorder released;
    repaints.actInNextRepaint([&] { TLV_EXPORT(tlv_stop_local_video)(&Recorder::none, platform, &released); });
    ASSERT_TRUE(repaints.waitUntilActed()) << "still inside the repaint callback";
    ASSERT_TRUE(released.journal.waitFor("none"));
    EXPECT_EQ(released.journal.calls().front(), "none 0 ");
    // The sink goes once the camera's last delivery to it has ended, and its renderer with it.
    EXPECT_TRUE(waitFor([&] { return !draw(rendererId, Surface::LiveWindow); }));
}

// Releasing waits for the instance's threads, so from a callback on one of them it is refused at
// once, and the instance goes on working until released from outside.
struct ReleaseInCallback {
    TLVPlatformHandle platform;
    CallJournal journal;

    static void release(void* opaque, const TLVError*, const TLVString*) {
        auto* self = static_cast<ReleaseInCallback*>(opaque);
        self->journal.add("released " + std::to_string(TLV_EXPORT(tlv_release_platform)(self->platform)));
    }
};

TEST_F(CApiHostTest, ReleasingThePlatformFromAResultCallbackIsRefusedAtOnce) {
    ReleaseInCallback fromResult{platform, {}};
    TLV_EXPORT(tlv_get_version)(&ReleaseInCallback::release, platform, &fromResult);
    ASSERT_TRUE(fromResult.journal.waitFor("released"));
    EXPECT_EQ(fromResult.journal.calls(), std::vector<std::string>{"released -1"});
    Recorder answered;
    TLV_EXPORT(tlv_get_version)(&Recorder::text, platform, &answered);
    ASSERT_TRUE(answered.journal.waitFor("text"));
    EXPECT_EQ(answered.journal.calls().front().rfind("text 0 |", 0), 0u) << answered.journal.calls().front();
}

TEST_F(CApiHostTest, ReleasingThePlatformFromARepaintCallbackIsRefusedAtOnce) {
    Repaints repaints;
    int rendererId = -1;
    ASSERT_NO_FATAL_FAILURE(startPreviewRenderer(repaints, rendererId));
    int released = 0;
    repaints.actInNextRepaint([&] { released = TLV_EXPORT(tlv_release_platform)(platform); });
    ASSERT_TRUE(repaints.waitUntilActed()) << "still inside the repaint callback";
    EXPECT_EQ(released, -1);
    EXPECT_TRUE(draw(rendererId, Surface::LiveWindow));
    stopRenderer(rendererId);
}

// With no sound server there is no device of either kind: the lists are empty, the getters answer
// the default that is in force and any choice, the default included, is refused.
TEST_F(CApiHostTest, WithoutASoundServerTheDeviceCallsOfferNothingToChoose) {
    using Export = decltype(&tlv_set_audio_output_device);
    struct Kind {
        std::string name;
        decltype(&tlv_get_audio_output_device_names) list;
        decltype(&tlv_get_audio_output_device) get;
        Export set;
        std::string refusal;
    };
    const std::vector<Kind> kinds{
        {"microphones", TLV_EXPORT(tlv_get_audio_capture_device_names), TLV_EXPORT(tlv_get_audio_capture_device),
         TLV_EXPORT(tlv_set_audio_capture_device),
         "none 4003 Cannot set audio capture device as there are no devices available"},
        {"speakers", TLV_EXPORT(tlv_get_audio_output_device_names), TLV_EXPORT(tlv_get_audio_output_device),
         TLV_EXPORT(tlv_set_audio_output_device),
         "none 4003 Cannot set audio output device as there are no devices available"},
    };
    for (const Kind& kind : kinds) {
        Recorder recorder;
        kind.list(&Recorder::devices, platform, &recorder);
        ASSERT_TRUE(recorder.journal.waitForCount("devices", 1)) << kind.name;
        kind.get(&Recorder::text, platform, &recorder);
        ASSERT_TRUE(recorder.journal.waitForCount("text", 1)) << kind.name;
        for (const char* id : {"0", "1"}) {
            const TLVString device = tlvText(id);
            kind.set(&Recorder::none, platform, &recorder, &device);
        }
        ASSERT_TRUE(recorder.journal.waitForCount("none", 2)) << kind.name;
        kind.get(&Recorder::text, platform, &recorder);
        ASSERT_TRUE(recorder.journal.waitForCount("text", 2)) << kind.name;
        EXPECT_EQ(recorder.journal.calls(),
                  (std::vector<std::string>{"devices 0 |null", "text 0 |0", kind.refusal, kind.refusal, "text 0 |0"}))
            << kind.name;
    }
}

}  // namespace
}  // namespace tlv::test
