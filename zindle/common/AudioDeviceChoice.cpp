#include "zindle/common/AudioDeviceChoice.h"

#include "zindle/common/Settings.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString followDefaultId = QStringLiteral("0");

QString nameKey(const QString &key)
{
    return key + QStringLiteral("Name");
}

QString twinKey(const QString &key)
{
    return key + QStringLiteral("Twin");
}

// The ids of the devices bearing this name in the engine's order; the list's keys sort as text,
// and "10" must not come before "9".
QStringList devicesNamed(const DeviceList &devices, const QString &name)
{
    QStringList ids;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        if (it.key() != followDefaultId && it.value() == name)
            ids << it.key();
    }
    std::stable_sort(ids.begin(), ids.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    return ids;
}

} // namespace

AudioDeviceChoice audioDeviceChoice(const DeviceList &devices, const QString &id)
{
    if (id.isEmpty() || id == followDefaultId)
        return {id, QString(), 0};
    const QString name = devices.value(id);
    return {id, name, static_cast<int>(devicesNamed(devices, name).indexOf(id))};
}

QString findAudioDevice(const DeviceList &devices, const AudioDeviceChoice &choice)
{
    if (choice.name.isEmpty())
        return devices.contains(choice.id) ? choice.id : QString();
    const QStringList named = devicesNamed(devices, choice.name);
    if (named.isEmpty())
        return devices.contains(followDefaultId) ? followDefaultId : QString();
    const int twin = choice.twin ? *choice.twin : static_cast<int>(qMax(named.indexOf(choice.id), 0));
    // Fewer of them than before: one of the others went, and the chosen one is the last left.
    return named.at(qBound(0, twin, static_cast<int>(named.size()) - 1));
}

bool isAudioDeviceAway(const DeviceList &devices, const AudioDeviceChoice &choice)
{
    return !choice.name.isEmpty() && devicesNamed(devices, choice.name).isEmpty();
}

AudioDeviceChoice storedAudioDeviceChoice(const Settings &settings, const QString &key)
{
    const QString id = settings.value(key).toString();
    const QVariant name = settings.value(nameKey(key));
    if (!name.isValid()) {
        bool isPlace = false;
        const int place = id.toInt(&isPlace);
        return {isPlace && place >= 0 ? QString::number(place + 1) : id, QString(), std::nullopt};
    }
    const QVariant twin = settings.value(twinKey(key));
    return {id, name.toString(), twin.isValid() ? std::optional<int>(twin.toInt()) : std::nullopt};
}

void storeAudioDeviceChoice(Settings &settings, const QString &key, const AudioDeviceChoice &choice)
{
    settings.setValue(key, choice.id);
    settings.setValue(nameKey(key), choice.name);
    settings.setValue(twinKey(key), choice.twin.value_or(0));
}
