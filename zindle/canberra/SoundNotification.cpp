#include "zindle/canberra/SoundNotification.h"

#include "zindle/canberra/CanberraSoundPlayer.h"
#include "zindle/canberra/PlayerSoundNotification.h"

#include <QCoreApplication>
#include <QPointer>

SoundNotification *SoundNotification::instance()
{
    static QPointer<SoundNotification> notifier;
    if (!notifier)
        notifier = new PlayerSoundNotification(std::make_unique<CanberraSoundPlayer>(),
                                               QCoreApplication::applicationDirPath(), QCoreApplication::instance());
    return notifier;
}
