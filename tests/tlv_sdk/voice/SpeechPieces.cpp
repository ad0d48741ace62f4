#include "tests/tlv_sdk/voice/SpeechPieces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tlv::voice::test {
namespace {

// 100 Hz apart: a 20 ms look sees each apart from the next.
constexpr std::size_t kPitches = 16;
constexpr double kLowestHz = 500;
constexpr double kPitchStepHz = 100;
constexpr std::size_t kLook = 960;
constexpr std::size_t kLookStep = kFrame;
constexpr double kClearDb = 6;
constexpr double kLoudDb = -40;
// A piece played 1.5 times as fast lasts 67 ms: 5 looks 10 ms apart see it whole.
constexpr std::size_t kLooksOfAPiece = 3;

double pitchHz(std::size_t piece) {
    return kLowestHz + kPitchStepHz * static_cast<double>(piece % kPitches);
}

// The pitch playing clearly over a look from `start`, if one does.
std::optional<std::size_t> pitchAt(const Samples& played, std::size_t start) {
    const Samples look(played.begin() + static_cast<std::ptrdiff_t>(start),
                       played.begin() + static_cast<std::ptrdiff_t>(start + kLook));
    std::array<double, kPitches> levels{};
    for (std::size_t pitch = 0; pitch < kPitches; ++pitch) {
        levels[pitch] = toneLevelDb(look, kRate, pitchHz(pitch), kLook);
    }
    const auto loudest = std::max_element(levels.begin(), levels.end());
    const double level = *loudest;
    const auto pitch = static_cast<std::size_t>(loudest - levels.begin());
    *loudest = -1e9;
    if (level < kLoudDb || level - *std::max_element(levels.begin(), levels.end()) < kClearDb) {
        return std::nullopt;
    }
    return pitch;
}

}  // namespace

Samples speechPieces(std::size_t count) {
    Samples audio(count * kPieceSamples);
    constexpr std::size_t kFade = kRate / 200;  // 5 ms: no click where the pitch changes
    double phase = 0;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const std::size_t inPiece = i % kPieceSamples;
        const double envelope =
            std::min({1.0, static_cast<double>(inPiece) / kFade, static_cast<double>(kPieceSamples - inPiece) / kFade});
        phase += 2 * M_PI * pitchHz(i / kPieceSamples) / kRate;
        audio[i] = static_cast<std::int16_t>(8000 * envelope * std::sin(phase));
    }
    return audio;
}

PiecesHeard piecesHeard(const Samples& played, std::size_t count) {
    PiecesHeard found;
    std::optional<std::size_t> last;  // the piece heard last
    std::size_t lastAt = 0;
    std::optional<std::size_t> candidate;  // a pitch seen in the looks just before
    std::size_t seen = 0;
    for (std::size_t start = 0; start + kLook <= played.size(); start += kLookStep) {
        const std::optional<std::size_t> pitch = pitchAt(played, start);
        seen = pitch && pitch == candidate ? seen + 1 : 1;
        candidate = pitch;
        if (!pitch) {
            continue;
        }
        if (last && *pitch == *last % kPitches) {
            lastAt = start;
            continue;
        }
        // A new piece only once its pitch holds: concealment's remnants change pitch at random.
        if (seen < kLooksOfAPiece) {
            continue;
        }
        std::size_t piece = last ? *last + 1 : 0;
        while (piece % kPitches != *pitch) {
            ++piece;
        }
        if (piece >= count) {
            continue;
        }
        ++found.heard;
        const std::size_t firstLook = start - (kLooksOfAPiece - 1) * kLookStep;
        if (last) {
            found.longestGapMs = std::max(found.longestGapMs, (std::max(firstLook, lastAt) - lastAt) * 1000 / kRate);
        }
        last = piece;
        lastAt = start;
    }
    return found;
}

}  // namespace tlv::voice::test
