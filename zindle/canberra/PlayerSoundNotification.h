// Decides which sounds play from the enable flags and hands them to the players: message sounds
// to one, call sounds to another. One sound plays at a time.
#pragma once

#include "zindle/canberra/SoundNotification.h"
#include "zindle/canberra/SoundPlayer.h"

#include <memory>

class PlayerSoundNotification : public SoundNotification
{
    Q_OBJECT

public:
    // soundDirectory holds the files notify.wav (the message sound's fallback), incoming_call.wav
    // and outgoing_call.wav.
    PlayerSoundNotification(std::unique_ptr<SoundPlayer> messagePlayer, std::unique_ptr<SoundPlayer> callPlayer,
                            const QString &soundDirectory, QObject *parent = nullptr);
    ~PlayerSoundNotification() override;

    void incomingMessage() override;
    void playIncomingCall() override;
    void playOutgoingCall() override;
    void stopSounds() override;

public slots:
    void setSoundEnabled(bool enabled) override;
    void enableOneToOneSoundWhenDoNotDistrurb(bool enabled) override;

private:
    void playCallSound(const SoundCue &cue);

    std::unique_ptr<SoundPlayer> m_messagePlayer;
    std::unique_ptr<SoundPlayer> m_callPlayer;
    QString m_soundDirectory;
    bool m_soundEnabled = true;
    bool m_oneToOneSoundWhenDnd = false;
    bool m_callSoundLooping = false;
};
