#include "zindle/canberra/SoundNotification.h"

#include "zindle/canberra/CanberraSoundPlayer.h"
#include "zindle/canberra/PlayerSoundNotification.h"
#include "zindle/canberra/PulseSoundPlayer.h"

#include <QCoreApplication>
#include <QPointer>

SoundNotification *SoundNotification::instance()
{
    static QPointer<SoundNotification> notifier;
    if (!notifier)
        notifier = new PlayerSoundNotification(std::make_unique<CanberraSoundPlayer>(),
                                               std::make_unique<PulseSoundPlayer>(),
                                               QCoreApplication::applicationDirPath(), QCoreApplication::instance());
    return notifier;
}
