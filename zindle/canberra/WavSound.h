// The samples of a PCM WAV file, as a sound server takes them.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct WavSound
{
    int rateHz = 0;
    int channels = 0;
    QByteArray samples; // signed 16-bit little-endian, interleaved

    // Nothing when the file is missing or not 16-bit PCM of one or two channels.
    static std::optional<WavSound> read(const QString &path);
};
