#pragma once

#include <limits>

namespace tlv::voice {

enum class PlayoutAction {
    Wait,       // silence: too little audio to start, or to start again after the sender's pause
    StartOver,  // start playing at the target: audio older than that goes unheard
    Hold,       // silence in the place of audio late for a while: it plays when it comes
    Play,
    Faster,     // time-compressed: a backlog is caught up
    Slower,     // stretched: the buffer grows to its target
    Conceal,      // the next packet is lost: made up in its place, or rebuilt from the packet after it
    ConcealLate,  // the next packet is late: made up while it is awaited, it plays when it comes
};

struct PlayoutChoice {
    PlayoutAction action = PlayoutAction::Wait;
    double speed = 1.0;  // of Faster and Slower; 1 otherwise

    bool operator==(const PlayoutChoice& other) const { return action == other.action && speed == other.speed; }
};

// Where playout stands as the device asks for its next 10 ms.
struct PlayoutSituation {
    bool playing = false;
    int levelMs = 0;        // audio waiting to be played: packets, decoded and being time-scaled
    int lowestLevelMs = 0;  // the lowest level of late, which dips that arrivals make up for show
    // The lowest level between the last two arrivals, with the packets the later one showed lost
    // counted in: a dip only because a lost packet was not known of yet is no shortfall.
    int lowestBeforeArrivalMs = 0;
    int targetMs = 0;       // arrival jitter plus what lip sync holds back
    bool backlog = false;   // the device stood still: the audio above the target came meanwhile
    bool nextReady = false; // the next 10 ms are on hand or in the next packet
    int madeUpInRow = 0;       // packets made up in a row while the audio next due was missing
    bool nothingHeld = false;  // no packet waits
    // The first packet held comes after a hole in the timestamps with no number missing before
    // it: the sender paused.
    bool pauseAhead = false;
    PlayoutAction previous = PlayoutAction::Wait;  // of the 10 ms before
};

// The one place that chooses what the next 10 ms of playout are, from how much audio waits
// and the delay to keep. Catch-up of any cause is time compression at a speed that grows with
// the excess; a backlog a stalled device left goes at the fastest speed at once, an excess the
// network brought only once the lowest level shows it is not made up for by a dip. A shortfall
// is stretched as the level before the latest arrival shows it, losses it told of counted in.
// Audio next due and missing is made up in its place when a later packet shows it lost; when
// none has come it is late: made up for a few packets, then silence, and played when it comes;
// a sender that comes back from a pause starts at the target again.
class PlayoutDecision {
public:
    // Made up in a row with nothing held, the sender or the network holds the audio back: silence
    // until it comes, played then where it belongs, or the sender's next words at the target.
    static constexpr int kMadeUpBeforeQuiet = 5;
    static constexpr double kFastest = 1.5;
    static constexpr double kSlowest = 0.5;
    // Within this of the target the level is where it should be: packets come in 20 ms steps.
    // Once it is out, playing faster or slower goes on to within half of it, so the level comes
    // back near where it was, not to an edge of the tolerance.
    static constexpr int kToleranceMs = 10;

    static PlayoutChoice choose(const PlayoutSituation& now);
    // The audio next due is missing: late while nothing after it came, else lost.
    static PlayoutAction whenMissing(bool nothingHeld);
    // Time-scaled audio comes out only as more goes in: with the next packet not here, what is
    // on hand plays out at speed 1 before anything is made up.
    static double speedWhileFilling(double chosenSpeed, bool nextDue);
    // Catching up, a packet decoded as a pause goes whole while enough audio waits after it.
    static bool dropsDecoded(PlayoutAction action, bool pause, int levelAfterMs, int targetMs);

    // Keeps the lowest level over the last look and since, that before the latest arrival, and
    // whether a device stall left a backlog not yet caught up; fills them into `now` and chooses.
    PlayoutChoice next(PlayoutSituation now);
    // A packet came that is the newest so far; `lostMs`: the audio of the packets it showed lost.
    void arrived(int lostMs);
    void deviceStalled() { backlog_ = true; }
    void reset();

private:
    static constexpr int kPullsPerLook = 20;  // 200 ms

    int pullsInLook_ = 0;
    int lowestInLook_ = 0;
    int lowestOfLastLook_ = 0;
    static constexpr int kNone = std::numeric_limits<int>::max();
    int lowestSinceArrival_ = kNone;
    int lowestBeforeArrival_ = kNone;
    PlayoutAction previous_ = PlayoutAction::Wait;
    bool backlog_ = false;
};

}  // namespace tlv::voice
