// RTP packets into a receiving voice channel: header checks, the payload-type map, the
// jitter buffer with its FEC and concealment, the Opus decoder and the playout mix.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/voice/VoEBase.h"
#include "tlv_sdk/voice/VoECodec.h"
#include "tlv_sdk/voice/VoEExternalMedia.h"
#include "tlv_sdk/voice/VoENetwork.h"
#include "tlv_sdk/voice/VoEVideoSync.h"

#include <array>
#include <cstring>

namespace voice = tlv::voice;

namespace {

// One voice engine with the interfaces the target uses, set up in the constructor. Nothing here
// releases them, so they last until the process ends.
struct Engine {
    Engine() : engine(voice::VoiceEngine::Create()) {
        base = voice::VoEBase::GetInterface(engine);
        codec = voice::VoECodec::GetInterface(engine);
        network = voice::VoENetwork::GetInterface(engine);
        media = voice::VoEExternalMedia::GetInterface(engine);
        sync = voice::VoEVideoSync::GetInterface(engine);
        base->Init();
        // With external playout the target pulls the mixed audio itself, through
        // ExternalPlayoutGetData.
        media->SetExternalPlayoutStatus(true);
        opus.pltype = 111;
        std::strcpy(opus.plname, "opus");
        opus.plfreq = 48000;
        // Counted in samples: 960 at 48000 Hz is 20 ms.
        opus.pacsize = 960;
        opus.channels = 2;
        opus.rate = 64000;
    }

    voice::VoiceEngine* engine;
    voice::VoEBase* base;
    voice::VoECodec* codec;
    voice::VoENetwork* network;
    voice::VoEExternalMedia* media;
    voice::VoEVideoSync* sync;
    voice::CodecInst opus;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and reused by later ones; the channel is made and deleted per
    // input, so each input starts on a new one.
    static Engine engine;
    const int channel = engine.base->CreateChannel();
    FUZZ_CHECK(channel >= 0);
    engine.codec->SetRecPayloadType(channel, engine.opus);
    engine.base->StartReceive(channel);
    engine.base->StartPlayout(channel);
    // 10 ms at 48000 Hz, the block every pull must fill.
    std::array<std::int16_t, 480> playout{};
    fuzz::forEachPacket(data, size, [&](const std::uint8_t* packet, std::size_t length) {
        // The result is ignored, as arbitrary bytes may be refused. Playout is pulled either way,
        // so two 20 ms Opus packets are followed by only 20 ms of playout.
        engine.network->ReceivedRTPPacket(channel, packet, length);
        int samples = 0;
        FUZZ_CHECK(engine.media->ExternalPlayoutGetData(playout.data(), 48000, 0, samples) == 0);
        FUZZ_CHECK(samples == 480);
        int jitterMs = 0;
        int playoutMs = 0;
        FUZZ_CHECK(engine.sync->GetDelayEstimate(channel, &jitterMs, &playoutMs) == 0);
        FUZZ_CHECK(jitterMs >= 0 && jitterMs <= 5000);
    });
    FUZZ_CHECK(engine.base->DeleteChannel(channel) == 0);
    return 0;
}
