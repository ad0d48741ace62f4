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

QString serverNameKey(const QString &key)
{
    return key + QStringLiteral("ServerName");
}

// Whether the choice is told apart by the sound server's name in this list: both know it.
bool byServerName(const AudioDeviceChoice &choice, const DeviceKeys &keys)
{
    return !choice.key.isEmpty() && !keys.isEmpty();
}

// The id of the device of the choice's sound server name; empty when it is away.
QString deviceWithServerName(const DeviceList &devices, const AudioDeviceChoice &choice, const DeviceKeys &keys)
{
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (it.key() != followDefaultId && it.value() == choice.key && devices.contains(it.key()))
            return it.key();
    }
    return QString();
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

AudioDeviceChoice audioDeviceChoice(const DeviceList &devices, const QString &id, const DeviceKeys &keys)
{
    if (id.isEmpty() || id == followDefaultId)
        return {id, QString(), 0, QString()};
    const QString name = devices.value(id);
    return {id, name, static_cast<int>(devicesNamed(devices, name).indexOf(id)), keys.value(id)};
}

QString findAudioDevice(const DeviceList &devices, const AudioDeviceChoice &choice, const DeviceKeys &keys)
{
    if (choice.name.isEmpty())
        return devices.contains(choice.id) ? choice.id : QString();
    if (isAudioDeviceAway(devices, choice, keys))
        return devices.contains(followDefaultId) ? followDefaultId : QString();
    if (byServerName(choice, keys))
        return deviceWithServerName(devices, choice, keys);
    const QStringList named = devicesNamed(devices, choice.name);
    const int twin = choice.twin ? *choice.twin : static_cast<int>(qMax(named.indexOf(choice.id), 0));
    // Fewer of them than before: one of the others went, and the chosen one is the last left.
    return named.at(qBound(0, twin, static_cast<int>(named.size()) - 1));
}

bool isAudioDeviceAway(const DeviceList &devices, const AudioDeviceChoice &choice, const DeviceKeys &keys)
{
    if (choice.name.isEmpty())
        return false;
    return byServerName(choice, keys) ? deviceWithServerName(devices, choice, keys).isEmpty()
                                      : devicesNamed(devices, choice.name).isEmpty();
}

AudioDeviceChoice storedAudioDeviceChoice(const Settings &settings, const QString &key)
{
    const QString id = settings.value(key).toString();
    const QVariant name = settings.value(nameKey(key));
    if (!name.isValid()) {
        bool isPlace = false;
        const int place = id.toInt(&isPlace);
        return {isPlace && place >= 0 ? QString::number(place + 1) : id, QString(), std::nullopt, QString()};
    }
    const QVariant twin = settings.value(twinKey(key));
    return {id, name.toString(), twin.isValid() ? std::optional<int>(twin.toInt()) : std::nullopt,
            settings.value(serverNameKey(key)).toString()};
}

void storeAudioDeviceChoice(Settings &settings, const QString &key, const AudioDeviceChoice &choice)
{
    settings.setValue(key, choice.id);
    settings.setValue(nameKey(key), choice.name);
    settings.setValue(twinKey(key), choice.twin.value_or(0));
    settings.setValue(serverNameKey(key), choice.key);
}
