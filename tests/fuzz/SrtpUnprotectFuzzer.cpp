// SRTP and SRTCP packets as they arrive on a media link. Random bytes rarely pass the
// authentication tag, so every input is also protected by a sender with the same keys first:
// what protect accepts must unprotect to the same bytes.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kTagRoom = 16;  // largest SRTCP trailer: index and 80-bit tag

tlv::netio::SrtpKeyMaterial testKeys() {
    tlv::netio::SrtpKeyMaterial keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the profile; the rest is one packet.
    const char* profile = data[0] & 1 ? tlv::netio::SrtpSession::kProfileAes128Sha1_32
                                      : tlv::netio::SrtpSession::kProfileAes128Sha1_80;
    const std::uint8_t* packet = data + 1;
    const int length = static_cast<int>(size - 1);

    tlv::netio::SrtpSession receiver;
    receiver.init(profile, testKeys(), false);
    std::vector<std::uint8_t> received(packet, packet + length);
    int receivedLength = length;
    receiver.unprotect(received.data(), receivedLength);
    FUZZ_CHECK(receivedLength >= 0 && receivedLength <= length);

    tlv::netio::SrtpSession sender;
    sender.init(profile, testKeys(), true);
    tlv::netio::SrtpSession freshReceiver;
    freshReceiver.init(profile, testKeys(), false);
    std::vector<std::uint8_t> protectedPacket(packet, packet + length);
    protectedPacket.resize(length + kTagRoom);
    int protectedLength = length;
    if (sender.protect(protectedPacket.data(), protectedLength, protectedPacket.size()) == 0) {
        FUZZ_CHECK(protectedLength >= length && std::size_t(protectedLength) <= protectedPacket.size());
        protectedPacket.resize(protectedLength);
        int unprotectedLength = protectedLength;
        FUZZ_CHECK(freshReceiver.unprotect(protectedPacket.data(), unprotectedLength) == 0);
        FUZZ_CHECK(unprotectedLength == length && std::memcmp(protectedPacket.data(), packet, length) == 0);
    }
    return 0;
}
