// Plays one sound at a time on the desktop's sound service; the boundary the notifier's decisions
// are tested through.
#pragma once

#include <QString>

// A sound named by the desktop sound theme, with a file to play when the theme lacks it; a
// sound with no theme name is the file alone.
struct SoundCue
{
    QString themeEvent;
    QString fallbackFile;
};

enum class SoundRepeat { Once, Looped };

class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Replaces whatever sound is playing; false when the sound could not be started.
    virtual bool play(const SoundCue &cue, SoundRepeat repeat) = 0;
    virtual void stop() = 0;
};
