#include "zindle/canberra/CanberraSoundPlayer.h"

#include "zindle/canberra/SoundServer.h"

#include <QtDebug>

#include <canberra.h>

CanberraSoundPlayer::CanberraSoundPlayer(QObject *parent) : QObject(parent)
{
    // Only a named server keeps libpulse from spawning one, or from seeking one on D-Bus once
    // it went away.
    if (!SoundServer::named()) {
        qWarning() << "no sound server runs: sounds are off";
        return;
    }
    int result = ca_context_create(&m_context);
    if (result != CA_SUCCESS) {
        qWarning() << "cannot create a sound context:" << ca_strerror(result);
        m_context = nullptr;
        return;
    }
    ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "zindle", CA_PROP_APPLICATION_ID, "zindle", nullptr);
    // The sound server alone: ALSA's default device may lead back into libpulse.
    result = ca_context_set_driver(m_context, "pulse");
    if (result == CA_SUCCESS)
        result = ca_context_open(m_context);
    if (result != CA_SUCCESS) {
        qWarning() << "no sound server answers at" << qgetenv("PULSE_SERVER") << "(" << ca_strerror(result)
                   << "): sounds are off";
        ca_context_destroy(m_context);
        m_context = nullptr;
    }
}

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    // Joins the sound thread: no end-of-playback callback runs after this.
    if (m_context)
        ca_context_destroy(m_context);
}

bool CanberraSoundPlayer::play(const SoundCue &cue, SoundRepeat repeat)
{
    stop();
    m_cue = cue;
    m_repeat = repeat;
    return startCue();
}

void CanberraSoundPlayer::stop()
{
    if (m_context && m_playingId != 0)
        ca_context_cancel(m_context, m_playingId);
    m_playingId = 0;
}

bool CanberraSoundPlayer::startCue()
{
    if (!m_context)
        return false;
    const uint32_t id = ++m_lastId;
    int result = startWith(id, CA_PROP_EVENT_ID, m_cue.themeEvent);
    if (result == CA_ERROR_NOTFOUND && !m_cue.fallbackFile.isEmpty())
        result = startWith(id, CA_PROP_MEDIA_FILENAME, m_cue.fallbackFile);
    if (result != CA_SUCCESS) {
        qDebug() << "cannot play" << m_cue.themeEvent << "or" << m_cue.fallbackFile << ":" << ca_strerror(result);
        return false;
    }
    m_playingId = id;
    return true;
}

int CanberraSoundPlayer::startWith(uint32_t id, const char *property, const QString &value)
{
    ca_proplist *properties = nullptr;
    int result = ca_proplist_create(&properties);
    if (result != CA_SUCCESS)
        return result;
    ca_proplist_sets(properties, property, value.toUtf8().constData());
    ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event");
    result = ca_context_play_full(m_context, id, properties, &CanberraSoundPlayer::onPlaybackEnded, this);
    ca_proplist_destroy(properties);
    return result;
}

// Runs on libcanberra's thread, which must not call back into the context: hand over to ours.
void CanberraSoundPlayer::onPlaybackEnded(ca_context *, uint32_t id, int errorCode, void *player)
{
    auto *self = static_cast<CanberraSoundPlayer *>(player);
    QMetaObject::invokeMethod(self, [self, id, errorCode] { self->playbackEnded(id, errorCode); }, Qt::QueuedConnection);
}

void CanberraSoundPlayer::playbackEnded(uint32_t id, int errorCode)
{
    if (id != m_playingId)
        return;
    m_playingId = 0;
    if (errorCode == CA_SUCCESS && m_repeat == SoundRepeat::Looped)
        startCue();
}
