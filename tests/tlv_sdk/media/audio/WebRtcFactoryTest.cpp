// The voice engine factory: a created engine with every interface, repeated creation and
// release, release at destruction, and the engine's traces in the engine log.
#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"

#include "tlv_sdk/src/common/StratelException.h"

#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

TEST(WebRtcFactory, CreatesAnInitialisedEngineWithEveryInterface) {
    // Created before the factory so that it also captures what is logged during creation.
    test::LogCapture log;
    const std::shared_ptr<WebRtc> factory = WebRtcFactory::create();
    EXPECT_NE(factory->getVoEBase(), nullptr);
    EXPECT_NE(factory->getVoEFile(), nullptr);
    EXPECT_NE(factory->getVoECodec(), nullptr);
    EXPECT_NE(factory->getVoENetwork(), nullptr);
    EXPECT_NE(factory->getVoERTP_RTCP(), nullptr);
    EXPECT_NE(factory->getVoEHardware(), nullptr);
    EXPECT_NE(factory->getVoEVideoSync(), nullptr);
    EXPECT_NE(factory->getVoEVolumeControl(), nullptr);
    EXPECT_NE(factory->getVoEAudioProcessing(), nullptr);
    EXPECT_NE(factory->getVoEExternalMedia(), nullptr);
    // Fetching an interface alone does not show that the engine was initialised; a channel number
    // of zero or more does.
    EXPECT_GE(factory->getVoEBase()->CreateChannel(), 0) << "initialised";

    // create() has already made the engine, so this second call only leads to a logged error.
    factory->createVoiceEngine();
    EXPECT_TRUE(log.contains(logging::ERROR, "voice engine has already been created"));
    factory->releaseAll();
    // The first call ends the engine and the second finds it gone, which is logged and not thrown.
    factory->releaseAll();
    EXPECT_TRUE(log.contains(logging::ERROR, "Voice engine has already been terminated"));
    // After release a getter throws instead of returning null, so callers cannot detect a released
    // engine with a null check.
    try {
        factory->getVoEHardware();
        FAIL() << "a released interface was handed out";
    } catch (const MediaException& failure) {
        EXPECT_STREQ(failure.what(), "Failed to get interface VoEHardware");
        EXPECT_EQ(failure.code(), -1);
    }
    EXPECT_TRUE(log.contains(logging::ERROR, "failed to get interface VoEHardware"));
}

TEST(WebRtcFactory, DestructionWithoutReleaseReleases) {
    test::LogCapture log;
    { const std::shared_ptr<WebRtc> factory = WebRtcFactory::create(); }
    // The inner scope dropped the factory while the capture was still alive, so messages logged by
    // its destruction can be checked here.
    EXPECT_TRUE(log.contains(logging::WARN, "releaseAll was not called, calling it now"));
    EXPECT_FALSE(log.contains(logging::ERROR, "VoiceEngine error"));
}

TEST(WebRtcFactory, EngineErrorsReachTheLogAsWarningsAndStateTracesDoNot) {
    test::LogCapture log;
    const std::shared_ptr<WebRtc> factory = WebRtcFactory::create();
    // Has to come before the direct Print calls below, since one of them puts a NOTE line with
    // this same prefix into the log.
    EXPECT_FALSE(log.contains(logging::NOTE, "[WEBRTC] ")) << "state traces are filtered out";
    // No channel with this number was created, so the engine fails the call and reports the error
    // through its trace.
    EXPECT_EQ(factory->getVoEBase()->StartSend(12345), -1);
    EXPECT_TRUE(log.contains(logging::WARN, "[WEBRTC] no channel 12345"));

    // These calls go straight to the logger, past the engine's trace filter. They show that the
    // logger itself does pass state traces on, as notes, so the filtering seen above happens
    // before it. The last argument is the text length: 9 and 7 characters.
    WebRtcLogger::instance().Print(voice::kTraceWarning, "a warning", 9);
    WebRtcLogger::instance().Print(voice::kTraceStateInfo, "a state", 7);
    EXPECT_TRUE(log.contains(logging::WARN, "[WEBRTC] a warning"));
    EXPECT_TRUE(log.contains(logging::NOTE, "[WEBRTC] a state"));
    factory->releaseAll();
}

}  // namespace
}  // namespace tlv::media
