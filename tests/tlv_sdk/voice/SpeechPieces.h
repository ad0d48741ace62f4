#pragma once

#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <cstddef>

namespace tlv::voice::test {

// Speech cut into 100 ms pieces, each at its own pitch in turn, so that every piece lost on the
// way can be counted in what is played, however late or fast it plays.
constexpr std::size_t kPieceSamples = kRate / 10;

Samples speechPieces(std::size_t count);

struct PiecesHeard {
    std::size_t heard = 0;  // pieces found in the played audio, in their order
    std::size_t longestGapMs = 0;  // the longest stretch between the first and last piece with none
};
// Which of the `count` pieces `played` holds: a piece whose pitch plays clearly for 10 ms or
// more, after the piece before it and before the piece after it.
PiecesHeard piecesHeard(const Samples& played, std::size_t count);

}  // namespace tlv::voice::test
