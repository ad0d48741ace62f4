#include "zindle/canberra/PlayerSoundNotification.h"

#include <QtDebug>

PlayerSoundNotification::PlayerSoundNotification(std::unique_ptr<SoundPlayer> messagePlayer,
                                                 std::unique_ptr<SoundPlayer> callPlayer,
                                                 const QString &soundDirectory, QObject *parent)
    : SoundNotification(parent), m_messagePlayer(std::move(messagePlayer)), m_callPlayer(std::move(callPlayer)),
      m_soundDirectory(soundDirectory)
{
}

PlayerSoundNotification::~PlayerSoundNotification() = default;

void PlayerSoundNotification::incomingMessage()
{
    if (!m_soundEnabled && !m_oneToOneSoundWhenDnd)
        return;
    // Only one sound plays at a time; a message must not silence a ringing call.
    if (m_callSoundLooping) {
        qDebug() << "not playing the message sound while a call rings";
        return;
    }
    const bool started =
        m_messagePlayer->play({"message-new-instant", m_soundDirectory + "/notify.wav"}, SoundRepeat::Once);
    qDebug() << "playing the message sound, started:" << started;
}

void PlayerSoundNotification::playIncomingCall()
{
    playCallSound({{}, m_soundDirectory + "/incoming_call.wav"});
}

void PlayerSoundNotification::playOutgoingCall()
{
    playCallSound({{}, m_soundDirectory + "/outgoing_call.wav"});
}

void PlayerSoundNotification::playCallSound(const SoundCue &cue)
{
    if (!m_soundEnabled)
        return;
    m_messagePlayer->stop();
    m_callSoundLooping = m_callPlayer->play(cue, SoundRepeat::Looped);
    qDebug() << "playing" << cue.fallbackFile << "looped, started:" << m_callSoundLooping;
}

void PlayerSoundNotification::stopSounds()
{
    m_messagePlayer->stop();
    m_callPlayer->stop();
    m_callSoundLooping = false;
}

void PlayerSoundNotification::setSoundEnabled(bool enabled)
{
    m_soundEnabled = enabled;
}

void PlayerSoundNotification::enableOneToOneSoundWhenDoNotDistrurb(bool enabled)
{
    m_oneToOneSoundWhenDnd = enabled;
}
