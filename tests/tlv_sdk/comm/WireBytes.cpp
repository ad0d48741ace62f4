/*
 * Converts between hex text and raw wire bytes, so that tests can write frames and fixtures
 * readably. Fixture files and literal frames both pass through hexToBytes(), and parseServerHex()
 * hands the result to parseServerMessage(). An odd digit count or a missing file throws, so a
 * false result from parseServerHex() speaks of the frame and not of the test's own input.
 */
#include "tests/tlv_sdk/comm/WireBytes.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/TestPaths.h"
#include "tlv_sdk/src/client/core/comm/ManagementFrames.h"

namespace tlv::comm::test {

std::string hexToBytes(const std::string& hex) {
    std::string digits;
    for (char c : hex) {
        // isspace is undefined for negative values, which a plain char can hold, hence the cast.
        if (!std::isspace(static_cast<unsigned char>(c))) {
            digits += c;
        }
    }
    if (digits.size() % 2 != 0) {
        throw std::invalid_argument("odd number of hex digits: " + hex);
    }
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

std::string bytesToHex(const std::string& bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    // Taken as unsigned so that the shift gives 0 to 15: 0x1a becomes "1" and "a". A negative char
    // would index outside the digits.
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0f];
    }
    return hex;
}

std::string fixtureBytes(const std::string& name) {
    const std::string path = test_paths::source("tests/tlv_sdk/comm/fixtures/" + name + ".hex");
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("missing fixture " + path);
    }
    std::stringstream text;
    text << file.rdbuf();
    return hexToBytes(text.str());
}

bool parseServerHex(const std::string& hex, ServerMessage& message) {
    const std::string bytes = hexToBytes(hex);
    return parseServerMessage(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                              message);
}

}  // namespace tlv::comm::test
