#include "zindle/canberra/PulseSoundPlayer.h"

#include "zindle/canberra/SoundServer.h"
#include "zindle/canberra/WavSound.h"

#include <QtDebug>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <utility>

namespace {

// What the call's playout asks for: the device asks for about one frame at a time.
constexpr pa_usec_t kTargetLatencyUsec = 40000;
constexpr pa_usec_t kRequestUsec = 10000;

void unrefOperation(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

} // namespace

PulseSoundPlayer::PulseSoundPlayer(std::chrono::milliseconds hold) : m_hold(hold)
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop && pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
    if (!m_loop)
        qWarning() << "cannot start a sound thread: call sounds are off";
}

PulseSoundPlayer::~PulseSoundPlayer()
{
    if (!m_loop)
        return;
    {
        const LoopLock lock(m_loop);
        closeStream();
        closeHeldStream();
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

bool PulseSoundPlayer::play(const SoundCue &cue, SoundRepeat repeat)
{
    stop();
    // Only a named server keeps libpulse from spawning one.
    if (!m_loop || !SoundServer::named())
        return false;
    std::optional<WavSound> sound = WavSound::read(cue.fallbackFile);
    if (!sound) {
        qDebug() << "cannot play" << cue.fallbackFile << ": not a 16-bit PCM WAV file";
        return false;
    }
    const LoopLock lock(m_loop);
    closeHeldStream();
    if (!readyContext())
        return false;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(sound->rateHz),
                              static_cast<uint8_t>(sound->channels)};
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    pa_proplist_sets(properties, PA_PROP_MEDIA_FILENAME, cue.fallbackFile.toUtf8().constData());
    m_stream = pa_stream_new_with_proplist(m_context, "call sound", &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (!m_stream)
        return false;
    m_samples = sound->samples;
    m_position = 0;
    m_looped = repeat == SoundRepeat::Looped;
    m_draining = false;
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUsec, &spec));
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestUsec, &spec));
    buffer.fragsize = static_cast<uint32_t>(-1);
    pa_stream_set_write_callback(m_stream, &PulseSoundPlayer::onWrite, this);
    if (pa_stream_connect_playback(m_stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        qDebug() << "cannot play" << cue.fallbackFile << ":" << pa_strerror(pa_context_errno(m_context));
        closeStream();
        return false;
    }
    return true;
}

void PulseSoundPlayer::stop()
{
    if (!m_loop)
        return;
    const LoopLock lock(m_loop);
    if (!m_stream)
        return;
    // Silent at once; the stream stays a while, paused and empty, so that the device keeps its
    // short latency until the call's playout has opened.
    closeHeldStream();
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    unrefOperation(pa_stream_cork(m_stream, 1, nullptr, nullptr));
    unrefOperation(pa_stream_flush(m_stream, nullptr, nullptr));
    m_heldStream = std::exchange(m_stream, nullptr);
    m_heldUntil = pa_context_rttime_new(m_context, pa_rtclock_now() + static_cast<pa_usec_t>(m_hold.count()) * PA_USEC_PER_MSEC, &PulseSoundPlayer::onHoldEnded, this);
}

bool PulseSoundPlayer::readyContext()
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return true;
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_unref(m_context);
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "zindle");
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseSoundPlayer::onContextState, this);
    // The named server only: neither spawned nor sought on D-Bus.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        qWarning() << "no sound server answers at" << qgetenv("PULSE_SERVER") << ": call sounds are off";
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            return true;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            qWarning() << "no sound server answers at" << qgetenv("PULSE_SERVER") << ": call sounds are off";
            return false;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
}

void PulseSoundPlayer::closeStream()
{
    if (!m_stream)
        return;
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseSoundPlayer::closeHeldStream()
{
    if (m_heldUntil) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_heldUntil);
        m_heldUntil = nullptr;
    }
    if (m_heldStream) {
        pa_stream_disconnect(m_heldStream);
        pa_stream_unref(m_heldStream);
        m_heldStream = nullptr;
    }
}

void PulseSoundPlayer::onHoldEnded(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *player)
{
    static_cast<PulseSoundPlayer *>(player)->closeHeldStream();
}

void PulseSoundPlayer::write(std::size_t bytes)
{
    const auto size = static_cast<std::size_t>(m_samples.size());
    while (bytes > 0 && !m_draining) {
        if (m_position == size) {
            if (!m_looped) {
                m_draining = true;
                unrefOperation(pa_stream_drain(m_stream, &PulseSoundPlayer::onDrained, this));
                return;
            }
            m_position = 0;
        }
        const std::size_t chunk = std::min(bytes, size - m_position);
        if (pa_stream_write(m_stream, m_samples.constData() + m_position, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        m_position += chunk;
        bytes -= chunk;
    }
}

void PulseSoundPlayer::onContextState(pa_context *, void *player)
{
    pa_threaded_mainloop_signal(static_cast<PulseSoundPlayer *>(player)->m_loop, 0);
}

void PulseSoundPlayer::onWrite(pa_stream *, std::size_t bytes, void *player)
{
    static_cast<PulseSoundPlayer *>(player)->write(bytes);
}

// A sound played once leaves the server once heard.
void PulseSoundPlayer::onDrained(pa_stream *stream, int, void *player)
{
    auto *self = static_cast<PulseSoundPlayer *>(player);
    if (stream == self->m_stream)
        pa_stream_disconnect(stream);
}
