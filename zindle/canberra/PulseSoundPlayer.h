// Plays a sound file on a stream of its own that asks the sound server for a short latency, as
// the call's playout does: a sound played at the server's default latency has the device render
// two seconds ahead, and a call whose playout opens as that sound ends is heard that much late.
// Loops by wrapping around in the stream. A stopped sound's stream stays paused for a while: a
// device left without streams goes back to rendering two seconds ahead. Plays WAV files only.
#pragma once

#include "zindle/canberra/SoundPlayer.h"

#include <QByteArray>

#include <chrono>
#include <cstddef>

struct pa_context;
struct pa_mainloop_api;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct timeval;

class PulseSoundPlayer : public SoundPlayer
{
public:
    // hold: how long a stopped sound's stream stays, from the answer to the call's playout.
    explicit PulseSoundPlayer(std::chrono::milliseconds hold = std::chrono::seconds(10));
    ~PulseSoundPlayer() override;

    // Plays cue.fallbackFile.
    bool play(const SoundCue &cue, SoundRepeat repeat) override;
    void stop() override;

private:
    // With the loop locked: a context ready to play on, connecting anew when the last one failed.
    bool readyContext();
    void closeStream();
    void closeHeldStream();
    void write(std::size_t bytes);
    static void onContextState(pa_context *context, void *player);
    static void onWrite(pa_stream *stream, std::size_t bytes, void *player);
    static void onDrained(pa_stream *stream, int success, void *player);
    static void onHoldEnded(pa_mainloop_api *api, pa_time_event *event, const struct timeval *time, void *player);

    const std::chrono::milliseconds m_hold;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_stream *m_heldStream = nullptr; // stopped, kept until m_heldUntil
    pa_time_event *m_heldUntil = nullptr;
    // The sound playing, read on the loop's thread under its lock.
    QByteArray m_samples;
    std::size_t m_position = 0;
    bool m_looped = false;
    bool m_draining = false;
};
