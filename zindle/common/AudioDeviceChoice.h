// Microphones and speakers are chosen by name: the engine's ids are their places in its list,
// and those shift as devices come and go. The list's first entry, id "0", follows the sound
// server's default device; a device that is itself called "Default" is told apart by its id.
#pragma once

#include "zindle/common/MediaDeviceController.h"

#include <QString>

struct AudioDeviceChoice {
    QString id;
    // Empty for the entry that follows the default, and for choices stored by earlier builds.
    QString name;
};

// The choice of the entry with this id and label.
AudioDeviceChoice audioDeviceChoice(const QString &id, const QString &label);

// The entry that stands for a choice in this list: the named device wherever it is now, else
// the entry that follows the default; a choice without name is the place it stored. Empty
// when the list holds no such entry.
QString findAudioDevice(const DeviceList &devices, const AudioDeviceChoice &choice);
