/*
 * Carries packets and samples between memory and files; what readPackets and readSamples return
 * matches what writePackets and writeSamples were given.
 */
#include "tests/tlv_sdk/voice/ReferenceFiles.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <cstdlib>
#include <fstream>

namespace tlv::voice::test {

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "opus-interop-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer of our own.
    path_ = mkdtemp(pattern.data());
}

ScratchDirectory::~ScratchDirectory() {
    std::filesystem::remove_all(path_);
}

void writePackets(const std::string& path, const std::vector<Packet>& packets) {
    std::ofstream file(path, std::ios::binary);
    for (const Packet& packet : packets) {
        std::uint8_t length[2];
        // Sixteen bits hold the length, so a packet may have at most 65535 bytes; one of 300 is
        // preceded by 01 2C.
        utils::rtp::writeU16(length, static_cast<std::uint16_t>(packet.size()));
        file.write(reinterpret_cast<const char*>(length), 2);
        file.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    }
}

std::vector<Packet> readPackets(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<Packet> packets;
    std::uint8_t length[2];
    // Ends once fewer than two bytes are left; a file that can't be opened gives no packets.
    while (file.read(reinterpret_cast<char*>(length), 2)) {
        Packet packet(utils::rtp::readU16(length));
        file.read(reinterpret_cast<char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
        packets.push_back(packet);
    }
    return packets;
}

void writeSamples(const std::string& path, const Samples& samples) {
    // The temporary stream closes with this statement, so the samples are written out before a
    // script is started on them.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

Samples readSamples(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // Opened at its end, the file tells its size in bytes: 960 make 480 samples.
    Samples samples(static_cast<std::size_t>(file.tellg()) / 2);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    return samples;
}

}  // namespace tlv::voice::test
