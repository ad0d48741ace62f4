#pragma once

#include "tests/tlv_sdk/media/audio/AudioChannelSide.h"
#include "tests/tlv_sdk/support/LossyTransport.h"

#include <chrono>
#include <memory>

namespace tlv::test {

// One end of a call as the speech tests drive it: 48 kHz mono said and heard 10 ms at a
// time, and the tap in front of its audio link: the RTP packets it sent, lost on purpose when
// sending, and handed on to the channel.
class SpeechEnd {
public:
    virtual ~SpeechEnd() = default;

    virtual void speak(const Samples& samples) = 0;
    virtual Samples listen(std::size_t frames) = 0;
    virtual std::shared_ptr<const LossyTransport> audioTap() const = 0;
};

// `from` says `input` 20 ms at a time; once each packet has reached `to` (or was lost on
// purpose) `to`'s engine plays 20 ms. A packet that does not come within `wait` is missing;
// returns what `to` played, and counts such packets in `missing`. Each 20 ms of playout waits
// for the packet before it, by its number: one that came late stands in for no later one, so a
// loaded machine's delays make no holes of their own.
Samples talk(SpeechEnd& from, SpeechEnd& to, const Samples& input,
             std::chrono::milliseconds wait = std::chrono::seconds(5), int* missing = nullptr);

// A tone until `to` hears it: both links are up and keyed on the way.
bool openPath(SpeechEnd& from, SpeechEnd& to);

// Whether `to` also shows `from`'s camera: its lip sync may then hold the audio back for the
// pictures, playing concealment to grow its delay while the speech plays.
enum class LipSync { Off, Holding };

// Speech from `from` is found in what `to` plays, without holes (with a lip-sync hold: each
// quarter second at its own delay, and no more holes than the concealment a whole hold plays).
void expectHeard(SpeechEnd& from, SpeechEnd& to, LipSync lipSync = LipSync::Off);

}  // namespace tlv::test
