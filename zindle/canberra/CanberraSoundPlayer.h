// Plays theme sounds (or their fallback files) through libcanberra; loops by replaying when a
// sound ends.
#pragma once

#include "zindle/canberra/SoundPlayer.h"

#include <QObject>

#include <cstdint>

struct ca_context;

class CanberraSoundPlayer : public QObject, public SoundPlayer
{
    Q_OBJECT

public:
    explicit CanberraSoundPlayer(QObject *parent = nullptr);
    ~CanberraSoundPlayer() override;

    bool play(const SoundCue &cue, SoundRepeat repeat) override;
    void stop() override;

private:
    static void onPlaybackEnded(ca_context *context, uint32_t id, int errorCode, void *player);
    bool startCue();
    int startWith(uint32_t id, const char *property, const QString &value);
    void playbackEnded(uint32_t id, int errorCode);

    ca_context *m_context = nullptr;
    SoundCue m_cue;
    SoundRepeat m_repeat = SoundRepeat::Once;
    uint32_t m_lastId = 0;
    uint32_t m_playingId = 0; // 0 while nothing plays
};
