// Rendering and external audio reach the service directly and answer inside the call.
#include <cstring>
#include <string>
#include <vector>

#include "tests/tlv_sdk/native_api/CApiFixture.h"

namespace tlv::test {
namespace {

using RenderTest = CApiTest;

// Empty because the tests compare just the addresses of these two functions.
void frameCallback(void*, const TLVVideoFrame*) {}
void renderCallback(void*, int32_t) {}

TEST_F(RenderTest, DirectRenderingHandsFramesTheCallsOpaque) {
    TLVRenderRequest request;
    std::memset(&request, 0, sizeof request);
    request.sinkId = tlvText("sink-7");
    // Differs from the recorder on purpose: the frameOpaque check below shows which of the two
    // pointers the frames get.
    request.userData = &request;  // not read
    request.frameCallback = &frameCallback;
    // The id the plug-in is to answer with; it comes back as the 4 in "integer 0 |4".
    plugin.setRendererId(4);
    tlv_direct_render_sink(&Recorder::integer, platform, &recorder, &request);
    // Read without waiting, since the answer has arrived by the time the call returns; the thread
    // check below confirms it.
    EXPECT_EQ(recorder.journal.calls(), std::vector<std::string>{"integer 0 |4"});
    EXPECT_TRUE(recorder.ranOnTestThread);
    EXPECT_STREQ(plugin.lastDirectRender.sinkId, "sink-7");
    EXPECT_EQ(plugin.lastDirectRender.sinkIdLength, 6u);
    EXPECT_EQ(plugin.lastDirectRender.frameCallback, &frameCallback);
    EXPECT_EQ(plugin.lastDirectRender.frameOpaque, &recorder);
}

TEST_F(RenderTest, WindowRenderingPassesTheRequestOn) {
    TLVRenderSinkRequest request;
    std::memset(&request, 0, sizeof request);
    request.sinkId = tlvText(std::string(254, 's'));  // the most the render record holds
    request.filter = tlvText("bicubic");
    request.flag = true;
    request.value1 = -9;
    request.callback = &renderCallback;
    // Window rendering hands on the request's own pointer, whereas direct rendering gives frames
    // the opaque of the call.
    request.callbackOpaque = &request;
    tlv_render_sink(&Recorder::integer, platform, &recorder, &request);
    EXPECT_EQ(recorder.journal.calls(), std::vector<std::string>{"integer 0 |7"});
    // Built from a plain char pointer, so this reads up to the NUL: equality shows that 254 bytes
    // are followed by a terminator.
    EXPECT_EQ(std::string(plugin.lastRender.sinkId), std::string(254, 's'));
    EXPECT_EQ(plugin.lastRender.sinkIdLength, 254u);
    EXPECT_STREQ(plugin.lastRender.filter, "bicubic");
    EXPECT_EQ(plugin.lastRender.filterLength, 7u);
    EXPECT_TRUE(plugin.lastRender.flag);
    EXPECT_EQ(plugin.lastRender.value, -9);
    EXPECT_EQ(plugin.lastRender.callback, &renderCallback);
    EXPECT_EQ(plugin.lastRender.callbackOpaque, &request);
}

// Cutting a longer id would start rendering some other sink: it is refused, as the plug-in
// entry points refuse a record claiming more text than its field holds, and nothing is started.
TEST_F(RenderTest, SinkIdsAndFiltersLongerThanTheRenderRecordHoldsAreRefused) {
    // One refused call. The filter length has no effect on the direct export, whose request is
    // given no filter here.
    struct Case {
        std::string exportName;
        std::string field;
        std::size_t sinkIdLength;
        std::size_t filterLength;
    };
    // 255 is one byte over the limit and 5119 is far over it, yet still fits a TLVString. In the
    // filter row the sink id is a valid 6 bytes, so the filter alone causes the refusal.
    const std::vector<Case> cases{
        {"tlv_render_sink", "Sink id", 255, 0},
        {"tlv_render_sink", "Sink id", 5119, 0},
        {"tlv_render_sink", "Filter", 6, 255},
        {"tlv_direct_render_sink", "Sink id", 255, 0},
        {"tlv_direct_render_sink", "Sink id", 5119, 0},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case, so that its journal holds exactly one answer.
        Recorder refused;
        if (c.exportName == "tlv_render_sink") {
            TLVRenderSinkRequest request;
            std::memset(&request, 0, sizeof request);
            request.sinkId = tlvText(std::string(c.sinkIdLength, 's'));
            request.filter = tlvText(std::string(c.filterLength, 'f'));
            tlv_render_sink(&Recorder::integer, platform, &refused, &request);
        } else {
            TLVRenderRequest request;
            std::memset(&request, 0, sizeof request);
            request.sinkId = tlvText(std::string(c.sinkIdLength, 's'));
            tlv_direct_render_sink(&Recorder::integer, platform, &refused, &request);
        }
        // The first row gives "integer 1002 Sink id longer than 254 bytes passed to
        // tlv_render_sink|-1", where -1 stands in place of a renderer id.
        EXPECT_EQ(refused.journal.calls(),
                  std::vector<std::string>{"integer 1002 " + c.field + " longer than 254 bytes passed to " +
                                           c.exportName + "|-1"})
            << c.exportName << " " << c.sinkIdLength << " " << c.filterLength;
    }
    // Checked once after the loop: a single case that got through would have left its length here.
    EXPECT_EQ(plugin.lastRender.sinkIdLength, 0u) << "nothing reached the service";
    EXPECT_EQ(plugin.lastDirectRender.sinkIdLength, 0u) << "nothing reached the service";
}

TEST_F(RenderTest, StopDrawAndExternalAudioAreHandedOn) {
    tlv_stop_render(&Recorder::none, platform, &recorder, 4);
    // Six different numbers, so that two swapped fields would show in the journal.
    const TLVDrawRequest draw{{1, 2, 3, 4, 5, 6}};
    EXPECT_TRUE(tlv_draw(platform, &draw));
    // Only the first sample is 3; the journal line "record 3 160 16000 20" begins with it. The
    // playout call then writes 5 over it.
    std::int16_t samples[160] = {3};
    int count = 0;
    // The plug-in's return values 11 and 12 must come back as they are, not turned into a plain
    // success or failure.
    EXPECT_EQ(tlv_external_recording_insert_data(platform, samples, 160, 16000, 20), 11);
    EXPECT_EQ(tlv_external_playout_get_data(platform, samples, 48000, 30, &count), 12);
    EXPECT_EQ(samples[0], 5);
    EXPECT_EQ(count, 160);
    // Of these four calls only tlv_stop_render takes a callback; the others answer through their
    // return value.
    EXPECT_EQ(recorder.journal.calls(), std::vector<std::string>{"none 0 "});
    EXPECT_EQ(plugin.journal().callsStartingWith({"stopRender", "draw", "record", "playout"}),
              (std::vector<std::string>{"stopRender 4", "draw 1 2 3 4 5 6", "record 3 160 16000 20",
                                        "playout 48000 30"}));
}

}  // namespace
}  // namespace tlv::test
