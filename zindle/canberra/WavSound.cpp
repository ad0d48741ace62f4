#include "zindle/canberra/WavSound.h"

#include <QDataStream>
#include <QFile>

namespace {

constexpr quint16 kPcm = 1;
constexpr quint16 kBitsPerSample = 16;

} // namespace

std::optional<WavSound> WavSound::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);
    char riff[4];
    char wave[4];
    quint32 riffBytes = 0;
    if (in.readRawData(riff, 4) != 4 || QByteArray(riff, 4) != "RIFF")
        return std::nullopt;
    in >> riffBytes;
    if (in.readRawData(wave, 4) != 4 || QByteArray(wave, 4) != "WAVE")
        return std::nullopt;
    WavSound sound;
    bool formatRead = false;
    while (!in.atEnd()) {
        char id[4];
        quint32 bytes = 0;
        if (in.readRawData(id, 4) != 4)
            return std::nullopt;
        in >> bytes;
        const QByteArray name(id, 4);
        if (name == "fmt ") {
            quint16 format = 0;
            quint16 channels = 0;
            quint32 rate = 0;
            quint32 byteRate = 0;
            quint16 blockAlign = 0;
            quint16 bits = 0;
            in >> format >> channels >> rate >> byteRate >> blockAlign >> bits;
            if (format != kPcm || bits != kBitsPerSample || channels < 1 || channels > 2 || rate == 0 || bytes < 16)
                return std::nullopt;
            in.skipRawData(static_cast<int>(bytes - 16));
            sound.rateHz = static_cast<int>(rate);
            sound.channels = channels;
            formatRead = true;
        } else if (name == "data") {
            if (!formatRead)
                return std::nullopt;
            sound.samples = file.read(bytes);
            const int frameBytes = 2 * sound.channels;
            sound.samples.truncate(sound.samples.size() - sound.samples.size() % frameBytes);
            if (sound.samples.isEmpty())
                return std::nullopt;
            return sound;
        } else {
            in.skipRawData(static_cast<int>(bytes + bytes % 2));
        }
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
    }
    return std::nullopt;
}
