#include "tlv_sdk/src/client/bindings/native_api/src/TlvText.h"

#include <algorithm>
#include <cstring>

namespace zeb::n_api {

namespace {

constexpr std::size_t kMaxTextBytes = TLV_STRING_CAPACITY - 1;
constexpr int kMaxContinuationBytes = 3;

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where to cut `text` so that at most kMaxTextBytes remain and no character is split. A
// run of continuation bytes longer than any character is no UTF-8; it is cut where it stands.
std::size_t fittingLength(std::string_view text) {
    if (text.size() <= kMaxTextBytes) {
        return text.size();
    }
    std::size_t cut = kMaxTextBytes;
    for (int step = 0; step < kMaxContinuationBytes && isContinuationByte(text[cut]); ++step) {
        --cut;
    }
    return isContinuationByte(text[cut]) ? kMaxTextBytes : cut;
}

}  // namespace

std::string readText(const TLVString& text) {
    return std::string(text.body, std::min<std::size_t>(text.length, TLV_STRING_CAPACITY));
}

void writeText(TLVString& target, std::string_view text) {
    const std::size_t length = fittingLength(text);
    std::memcpy(target.body, text.data(), length);
    target.body[length] = '\0';
    target.length = static_cast<std::uint32_t>(length);
}

void writeTrailer(TLVString& target, std::string_view trailer) {
    const std::size_t at = std::min<std::size_t>(target.length, kMaxTextBytes) + 1;
    if (at + trailer.size() >= TLV_STRING_CAPACITY) {
        return;
    }
    std::memcpy(target.body + at, trailer.data(), trailer.size());
    target.body[at + trailer.size()] = '\0';
}

void writeError(TLVError& error, int code, std::string_view message) {
    std::memset(&error, 0, sizeof error);
    error.code = code;
    writeText(error.message, message);
}

}  // namespace zeb::n_api
