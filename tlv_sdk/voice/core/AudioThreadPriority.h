#pragma once

namespace tlv::voice {

// How far raiseAudioThreadPriority() got for the calling thread.
enum class AudioThreadPriority {
    Realtime,             // round-robin real time, within RLIMIT_RTPRIO (or as a privileged process)
    RealtimeThroughKit,   // round-robin real time granted by the desktop's RealtimeKit service
    RaisedNice,           // no real time: a nice value below 0, within RLIMIT_NICE
    Unchanged,            // nothing allowed
};

// Asks for the calling thread what desktop audio programs ask for their audio threads, so that
// a busy machine does not starve the sound: real time at a low real-time priority, directly
// within RLIMIT_RTPRIO or else through RealtimeKit, and failing both a raised nice value within
// RLIMIT_NICE. Falls back silently; children forked from the thread do not inherit real time.
// A real-time thread must block between bounded pieces of work: it keeps normal threads off its
// core while it runs.
AudioThreadPriority raiseAudioThreadPriority();

const char* describe(AudioThreadPriority priority);

}  // namespace tlv::voice
