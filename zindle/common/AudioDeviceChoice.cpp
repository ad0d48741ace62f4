#include "zindle/common/AudioDeviceChoice.h"

namespace {

const QString followDefaultId = QStringLiteral("0");

} // namespace

AudioDeviceChoice audioDeviceChoice(const QString &id, const QString &label)
{
    if (id.isEmpty() || id == followDefaultId)
        return {id, QString()};
    return {id, label};
}

QString findAudioDevice(const DeviceList &devices, const AudioDeviceChoice &choice)
{
    if (choice.name.isEmpty())
        return devices.contains(choice.id) ? choice.id : QString();
    // Of two devices with the same name, the one still at the stored place.
    if (choice.id != followDefaultId && devices.value(choice.id) == choice.name)
        return choice.id;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        if (it.key() != followDefaultId && it.value() == choice.name)
            return it.key();
    }
    return devices.contains(followDefaultId) ? followDefaultId : QString();
}
