#pragma once

#include <string>

#include "tlv_sdk/proto/signaling.pb.h"

namespace tlv::comm::test {

// "08 01 1a" -> the bytes; blanks are ignored.
std::string hexToBytes(const std::string& hex);
std::string bytesToHex(const std::string& bytes);

// The bytes held in fixtures/<name>.hex.
std::string fixtureBytes(const std::string& name);

// Parses a frame of hex bytes as the management link does.
bool parseServerHex(const std::string& hex, ServerMessage& message);

}  // namespace tlv::comm::test
