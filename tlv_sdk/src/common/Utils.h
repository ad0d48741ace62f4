#pragma once

#include <array>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string>
#include <vector>

// Small helpers shared across the engine.
namespace tlv::utils {

using Bytes = std::vector<std::uint8_t>;

// Clocks.
std::int64_t getTimeMicros();          // wall clock, microseconds since 1970-01-01 UTC
std::uint64_t getMonotonicMicros();    // monotonic, microseconds from an arbitrary origin

// Per-user data directory: "<XDG data home>/Tolvio_v3"; empty when no home is known.
// The directory is not created here.
std::string getDataDir();

// Resources directory handed in by the host application; empty until set.
void setResourcesPath(const std::string& path);
std::string getResourcesPath();

// Version.
using Version = std::array<int, 4>;
std::string getClientVersion();
// Missing parts are 0; parts after the fourth are ignored. Throws boost::bad_lexical_cast
// (after logging) when a part is not a number.
Version parseVersion(const std::string& version);
// Compares against the oldest supported version: 1 newer, 0 equal, -1 older.
int isVersionAtLeast(const std::string& version);

// Encodings.
std::string bytesToHex(const Bytes& bytes, const std::string& separator = "");
std::string urlEncode(const std::string& text);
std::string base64Encode(const Bytes& bytes);
Bytes base64Decode(const std::string& text);  // empty on invalid input (logged)

// Error texts.
std::string getSystemErrorText(int code);                          // "(code; text)"
std::string errorCodeToString(const boost::system::error_code& error);  // "[text, value]"

// Random data from OpenSSL; throws tlv::StratelException (-1) when the generator fails.
Bytes randomBytes(std::uint16_t count);
// The text of the oldest error in this thread's OpenSSL error queue, which it removes.
std::string latestOpenSslError();
std::string randomString(std::size_t count);  // alphabet A-Z a-z 0-9 + /
std::string randomString16();

// Digests as lower-case hex.
std::string sha1Hex(const std::string& text);
std::string hashToHex(const Bytes& bytes);  // SHA-256

}  // namespace tlv::utils
