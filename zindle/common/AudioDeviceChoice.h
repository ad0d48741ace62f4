// Microphones and speakers are chosen by name: the engine's ids are their places in its list,
// and those shift as devices come and go. The list's first entry, id "0", follows the sound
// server's default device; a device that is itself called "Default" is told apart by its id.
// Devices bearing the same name (two alike headsets) are told apart by the sound server's own
// name of the device, which outlives a replug; a choice stored without it (by earlier builds) by
// their order among themselves, which holds while other devices come and go.
#pragma once

#include "zindle/common/MediaDeviceController.h"

#include <QString>

#include <optional>

class Settings;

struct AudioDeviceChoice {
    QString id;
    // Empty for the entry that follows the default, and for a choice stored as a place alone.
    QString name;
    // Which of the devices bearing that name, counted from 0 in the list's order. Unknown for
    // choices stored before it was kept: the stored place tells then.
    std::optional<int> twin;
    // The sound server's own name of the device; empty where it was not known.
    QString key;
};

// The choice of the entry with this id in this list.
AudioDeviceChoice audioDeviceChoice(const DeviceList &devices, const QString &id, const DeviceKeys &keys = DeviceKeys());

// The entry that stands for a choice in this list: the chosen device wherever it is now, else
// the entry that follows the default; a choice without name is the place it stored. Empty
// when the list holds no such entry.
QString findAudioDevice(const DeviceList &devices, const AudioDeviceChoice &choice, const DeviceKeys &keys = DeviceKeys());

// A device chosen by name that this list does not hold.
bool isAudioDeviceAway(const DeviceList &devices, const AudioDeviceChoice &choice, const DeviceKeys &keys = DeviceKeys());

// The choice stored under key ("mic" or "speaker"): the place there, the name, which of the
// devices bearing it and the sound server's name beside. A place stored alone counts the devices
// without the entry that follows the default, so its device is one further on in the engine's
// list.
AudioDeviceChoice storedAudioDeviceChoice(const Settings &settings, const QString &key);
void storeAudioDeviceChoice(Settings &settings, const QString &key, const AudioDeviceChoice &choice);
