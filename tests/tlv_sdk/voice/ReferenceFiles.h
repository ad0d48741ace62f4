#pragma once

#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tlv::voice::test {

// A fresh directory under the system's temporary one, removed with everything in it.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The files the reference scripts read and write: packets as a 2-byte big-endian length
// followed by their bytes, samples as raw 16-bit native-endian PCM.
void writePackets(const std::string& path, const std::vector<Packet>& packets);
std::vector<Packet> readPackets(const std::string& path);
void writeSamples(const std::string& path, const Samples& samples);
Samples readSamples(const std::string& path);

}  // namespace tlv::voice::test
