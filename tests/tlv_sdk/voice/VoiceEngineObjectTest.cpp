// The engine object and its sub-interfaces: references, deletion, errors, traces, the
// codec table and what the engine answers without a device.
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tlv::voice::test {
namespace {

// Checks what an engine answers on its own, with no audio passing through it. One test counts
// references by hand on a bare engine, another takes a bare engine through Init, channel calls and
// Terminate, and the rest let VoiceEngineFixture set one up. Two tests also listen to traces: the
// engine calls Print, the recorder keeps the text, and the test searches it with saw. Filter and
// callback are set through static calls rather than on one engine, so the listening fixture has to
// undo both when a test ends.
class TraceRecorder : public TraceCallback {
public:
    void Print(TraceLevel level, const char* message, int) override { lines.emplace_back(level, message); }
    bool saw(const std::string& text) const {
        for (const auto& line : lines) {
            if (line.second.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::pair<TraceLevel, std::string>> lines;
};

// Listens for the length of one test, letting only errors and critical messages through. The
// destructor body runs before the traces member is destroyed, so the callback is gone before the
// object it points to. Anything a test body declares, such as its engine, goes earlier still,
// while the recorder is listening.
class TraceInstalled : public ::testing::Test {
protected:
    TraceInstalled() {
        VoiceEngine::SetTraceFilter(kTraceError | kTraceCritical);
        VoiceEngine::SetTraceCallback(&traces);
    }
    ~TraceInstalled() override {
        VoiceEngine::SetTraceCallback(nullptr);
        VoiceEngine::SetTraceFilter(kTraceDefault);
    }
    TraceRecorder traces;
};

// Each interface keeps its own count: two requests for VoEBase give the same pointer, and Release
// returns what remains of that count, so 1 and then 0, while the codec's single reference goes
// straight to 0.
TEST(VoiceEngineObject, InterfacesAreCountedAndHoldTheEngine) {
    VoiceEngine* engine = VoiceEngine::Create();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(VoEBase::GetInterface(nullptr), nullptr);
    VoEBase* first = VoEBase::GetInterface(engine);
    VoEBase* second = VoEBase::GetInterface(engine);
    VoECodec* codec = VoECodec::GetInterface(engine);
    EXPECT_EQ(first, second);
    // Three references are still out here, so Delete refuses and leaves the caller's pointer as it
    // was. It clears the pointer only when it succeeds, as the last two checks show.
    EXPECT_FALSE(VoiceEngine::Delete(engine));
    EXPECT_NE(engine, nullptr);
    EXPECT_EQ(second->Release(), 1);
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(codec->Release(), 0);
    EXPECT_EQ(codec->Release(), -1) << "one release too many";
    EXPECT_TRUE(VoiceEngine::Delete(engine));
    EXPECT_EQ(engine, nullptr);
}

// Walks through the order a caller has to keep: Init before CreateChannel, and a transport before
// StartSend. LastError is read straight after each failing call, before another failure can
// replace it.
TEST_F(TraceInstalled, ChannelsNeedInitAndFailuresNameTheirCause) {
    VoiceEngine* engine = VoiceEngine::Create();
    VoEBase* base = VoEBase::GetInterface(engine);
    EXPECT_EQ(base->CreateChannel(), -1);
    EXPECT_EQ(base->LastError(), error::kNotInitialized);
    ASSERT_EQ(base->Init(), 0);
    EXPECT_FALSE(traces.saw("initialised")) << "state traces do not pass the error filter";
    const int channel = base->CreateChannel();
    ASSERT_GE(channel, 0);
    EXPECT_EQ(base->StartSend(channel), -1);
    EXPECT_EQ(base->LastError(), error::kNoTransport);
    // Only one channel was created, so the next number up belongs to none.
    EXPECT_EQ(base->StartPlayout(channel + 1), -1);
    EXPECT_EQ(base->LastError(), error::kInvalidChannel);
    EXPECT_TRUE(traces.saw("no channel"));
    EXPECT_EQ(base->DeleteChannel(channel), 0);
    EXPECT_EQ(base->DeleteChannel(channel), -1);

    char version[1024];
    ASSERT_EQ(base->GetVersion(version), 0);
    EXPECT_NE(std::string(version).find("libopus"), std::string::npos) << version;
    EXPECT_EQ(base->Terminate(), 0);
    // The interface has to be given back first, since Delete refuses while a reference is held.
    base->Release();
    EXPECT_TRUE(VoiceEngine::Delete(engine));
}

// Tries each codec description for sending and for receiving, which must agree on what they
// accept.
TEST_F(TraceInstalled, OnlyOpusCanBeSelected) {
    VoiceEngineFixture voice;
    const int channel = voice.base->CreateChannel();
    struct Case {
        const char* name;
        int frequency;
        int packetSize;
        int payloadType;
        bool accepted;
    };
    // The name matches in either case, but everything else must fit: 960 samples are 20 ms at
    // 48000 Hz, so 480, a 10 ms packet, is refused, and so is payload type 128, as RTP has seven
    // bits for it and ends at 127.
    const Case cases[] = {
        {"opus", 48000, 960, 111, true},    {"OPUS", 48000, 960, 111, true},
        {"isac", 16000, 480, 103, false},   {"isac", 32000, 960, 104, false},
        {"opus", 16000, 320, 111, false},   {"opus", 48000, 480, 111, false},
        {"opus", 48000, 960, 128, false},   {"pcmu", 8000, 160, 0, false},
    };
    for (const Case& each : cases) {
        // Starts from a valid Opus description every time, so nothing carries over from the case
        // before and only the four fields set below can cause a refusal.
        CodecInst codec = opusCodec();
        std::strcpy(codec.plname, each.name);
        codec.plfreq = each.frequency;
        codec.pacsize = each.packetSize;
        codec.pltype = each.payloadType;
        EXPECT_EQ(voice.codec->SetSendCodec(channel, codec) == 0, each.accepted) << each.name << " " << each.frequency;
        EXPECT_EQ(voice.codec->SetRecPayloadType(channel, codec) == 0, each.accepted) << each.name;
    }
    // The recorder keeps every line, so the isac message is found although other cases ran after
    // it. The error code, in contrast, is the one left by the last case, pcmu.
    EXPECT_TRUE(traces.saw("codec isac is not available in this build; use opus (payload type 111, 48000 Hz)"));
    EXPECT_EQ(voice.base->LastError(), error::kCodecNotAvailable);
}

TEST(VoiceEngineObject, WithoutADeviceThereAreNoDevicesButVolumesKeep) {
    VoiceEngineFixture voice;
    // Starts at -1 so that a call that succeeds without writing the count would show.
    int count = -1;
    EXPECT_EQ(voice.hardware->GetNumOfRecordingDevices(count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(voice.hardware->GetNumOfPlayoutDevices(count), 0);
    EXPECT_EQ(count, 0);
    char name[128];
    char guid[128];
    EXPECT_EQ(voice.hardware->GetRecordingDeviceName(0, name, guid), -1);
    EXPECT_EQ(voice.hardware->SetPlayoutDevice(0), -1);
    EXPECT_EQ(voice.base->LastError(), error::kNoDevice);

    unsigned value = 0;
    EXPECT_EQ(voice.volume->SetSpeakerVolume(100), 0);
    EXPECT_EQ(voice.volume->GetSpeakerVolume(value), 0);
    EXPECT_EQ(value, 100U);
    // 255 is the top of the range. The value read back shows that 256 was neither stored nor cut
    // to eight bits, which would give 0.
    EXPECT_EQ(voice.volume->SetMicVolume(256), -1);
    EXPECT_EQ(voice.volume->GetMicVolume(value), 0);
    EXPECT_EQ(value, 255U);
}

TEST(VoiceEngineObject, ProcessingSettingsReadBackAndRejectUnknownModes) {
    VoiceEngineFixture voice;
    bool enabled = false;
    NsModes ns = kNsUnchanged;
    ASSERT_EQ(voice.processing->SetNsStatus(true, kNsVeryHighSuppression), 0);
    // Switches off without naming a mode; the one set before must still read back, so that
    // switching on again can return to it.
    ASSERT_EQ(voice.processing->SetNsStatus(false), 0);
    ASSERT_EQ(voice.processing->GetNsStatus(enabled, ns), 0);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(ns, kNsVeryHighSuppression) << "unchanged keeps the mode";
    // A number outside the named modes, cast to the enum, must be refused rather than passed on.
    EXPECT_EQ(voice.processing->SetNsStatus(true, static_cast<NsModes>(7)), -1);

    AgcModes agc = kAgcUnchanged;
    ASSERT_EQ(voice.processing->SetAgcStatus(true, kAgcAdaptiveDigital), 0);
    ASSERT_EQ(voice.processing->GetAgcStatus(enabled, agc), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(agc, kAgcAdaptiveDigital);

    AecmModes aecm = kAecmEarpiece;
    bool comfortNoise = false;
    ASSERT_EQ(voice.processing->SetAECMMode(kAecmLoudEarpiece, true), 0);
    ASSERT_EQ(voice.processing->GetAECMMode(aecm, comfortNoise), 0);
    EXPECT_EQ(aecm, kAecmLoudEarpiece);
    EXPECT_TRUE(comfortNoise);
    EXPECT_EQ(voice.processing->SetAECMMode(static_cast<AecmModes>(5)), -1);
    EXPECT_EQ(voice.processing->EnableHighPassFilter(true), 0);

    // The two echo controls exclude each other in the library: switching goes through off.
    EcModes ec = kEcUnchanged;
    // Goes from kEcAecm to kEcConference, back, and on to kEcAec without a call to switch off in
    // between, so the engine has to take that step itself.
    for (EcModes mode : {kEcAecm, kEcConference, kEcAecm, kEcAec}) {
        ASSERT_EQ(voice.processing->SetEcStatus(true, mode), 0) << mode;
        ASSERT_EQ(voice.processing->GetEcStatus(enabled, ec), 0);
        EXPECT_TRUE(enabled);
        EXPECT_EQ(ec, mode);
    }
}

}  // namespace
}  // namespace tlv::voice::test
