// The voice engine's own thread wakes only while it clocks a playing channel: with nothing
// playing it sleeps, before the first channel plays and again after the last one stopped.
#include "tests/tlv_sdk/support/PollUntil.h"
#include "tests/tlv_sdk/support/ThreadSwitches.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace tlv::voice::test {
namespace {

struct Case {
    const char* name;
    // What is done with a channel that played before the window is measured.
    std::function<void(VoEBase&, int channel)> end;
};

void PrintTo(const Case& ending, std::ostream* out) {
    *out << ending.name;
}

class EngineRest : public ::testing::TestWithParam<Case> {};

TEST_P(EngineRest, ItsThreadSleepsOnceNothingPlays) {
    constexpr int kTicks = 30;
    VoiceEngine* engine = VoiceEngine::Create();
    VoEBase* base = VoEBase::GetInterface(engine);
    // No device and no application pulling playout: only the engine's own clock plays out.
    ASSERT_EQ(base->Init(), 0);
    std::set<pid_t> engineThread;
    // The thread names itself once it runs.
    ASSERT_TRUE(tlv::test::pollUntil([&] { return (engineThread = tlv::test::ProcessThreads().named("voice engine")).size() == 1; }));
    EXPECT_LT(wakeupsOverTicks(engineThread, kTicks), kTicks / 3) << "before anything played";

    const int channel = base->CreateChannel();
    ASSERT_EQ(base->StartPlayout(channel), 0);
    EXPECT_GE(wakeupsOverTicks(engineThread, kTicks), kTicks / 3) << "while a channel plays";

    GetParam().end(*base, channel);
    // The stop waits for a tick under way; after it the thread is still.
    EXPECT_LT(wakeupsOverTicks(engineThread, kTicks), kTicks / 3) << "after " << GetParam().name;

    base->Terminate();
    base->Release();
    EXPECT_TRUE(VoiceEngine::Delete(engine));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EngineRest,
    ::testing::Values(Case{"StopPlayout", [](VoEBase& base, int channel) { EXPECT_EQ(base.StopPlayout(channel), 0); }},
                      Case{"DeleteChannel",
                           [](VoEBase& base, int channel) { EXPECT_EQ(base.DeleteChannel(channel), 0); }}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tlv::voice::test
