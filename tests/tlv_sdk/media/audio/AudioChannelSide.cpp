/*
 * Feeds and drains a voice engine by hand in place of a sound device. The constructor switches the
 * engine to external recording and playout; speak then pushes samples in and listen pulls the mix
 * out, both in frames of 480 samples, so the caller sets the pace. The channel is created on the
 * same engine, with a callback that journals each reconfiguration and can be told to fail.
 */
#include "tests/tlv_sdk/media/audio/AudioChannelSide.h"

#include "tlv_sdk/src/client/core/media/audio/WebRtcFactory.h"
#include "tlv_sdk/src/common/StratelException.h"

#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tlv::test {

int holesIn(const Samples& said, const Samples& heard, std::size_t lag, std::size_t from, std::size_t to) {
    constexpr std::size_t kWindow = AudioChannelSide::kRate / 50;
    // `to` defaults to SIZE_MAX, so it is cut to the input's length before any window is read.
    to = std::min(to, said.size());
    int holes = 0;
    for (std::size_t start = from; start + kWindow <= to && start + lag + kWindow <= heard.size(); start += kWindow) {
        const double loudness = voice::test::rms(said, start, start + kWindow);
        // Pauses in the input do not count. A window of rms 2000 is a hole when it is heard below
        // 200.
        if (loudness > 1000 && voice::test::rms(heard, start + lag, start + lag + kWindow) < 0.1 * loudness) {
            ++holes;
        }
    }
    return holes;
}

AudioChannelSide::AudioChannelSide(std::uint32_t ssrc, std::shared_ptr<comm::MediaTransport> transport,
                                   media::RAudioChannelOptions options)
    : ssrc(ssrc), engine(media::WebRtcFactory::create()) {
    EXPECT_EQ(engine->getVoEExternalMedia()->SetExternalRecordingStatus(true), 0);
    EXPECT_EQ(engine->getVoEExternalMedia()->SetExternalPlayoutStatus(true), 0);
    channel = media::RAudioChannel::create(
        ssrc, std::move(transport), events, engine, [this] {
            deviceReconfigurations.add("reconfigure");
            if (failReconfiguration) {
                throw media::MediaException("no device in the background", error_code::kInvalidAudioDevice);
            }
        },
        std::move(options));
}

AudioChannelSide::~AudioChannelSide() {
    // The channel was given the engine and a callback into this object, so it is let go before the
    // engine is released.
    channel.reset();
    engine->releaseAll();
}

void AudioChannelSide::speak(const Samples& samples) {
    // A last partial frame is dropped: of 1000 samples, 960 are sent.
    for (std::size_t start = 0; start + kFrame <= samples.size(); start += kFrame) {
        EXPECT_EQ(engine->getVoEExternalMedia()->ExternalRecordingInsertData(samples.data() + start, kFrame, kRate, 0),
                  0);
    }
}

Samples AudioChannelSide::listen(std::size_t frames) {
    Samples out;
    Samples frame(kFrame);
    for (std::size_t i = 0; i < frames; ++i) {
        int length = 0;
        EXPECT_EQ(engine->getVoEExternalMedia()->ExternalPlayoutGetData(frame.data(), kRate, 0, length), 0);
        out.insert(out.end(), frame.begin(), frame.begin() + std::max(length, 0));
    }
    return out;
}

}  // namespace tlv::test
