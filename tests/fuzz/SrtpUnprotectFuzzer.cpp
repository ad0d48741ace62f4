// SRTP and SRTCP packets as they arrive on a media link, through one receiver and on into the
// readers of what it lets through. Random bytes never pass the authentication tag, so a packet
// can ask to be protected first by a sender with the receiver's keys: what protect accepts must
// unprotect to the same bytes.
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/RtpReceiver.h"

#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint8_t kShortTag = 0x01;      // first byte: the profile with the 32-bit tag
constexpr std::uint8_t kProtectFirst = 0x01;  // a packet's flags byte
constexpr std::size_t kTagRoom = 16;          // largest SRTCP trailer: index and 80-bit tag

tlv::netio::SrtpKeyMaterial testKeys() {
    tlv::netio::SrtpKeyMaterial keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return keys;
}

// The bytes that arrive for a packet: protected by the sender when asked and it accepts them
// (then `mustPass` is set), else the packet as it is.
std::vector<std::uint8_t> arriving(tlv::netio::SrtpSession& sender, const std::uint8_t* packet, int length,
                                   bool protectFirst, bool& mustPass) {
    mustPass = false;
    if (protectFirst) {
        std::vector<std::uint8_t> protectedPacket(packet, packet + length);
        protectedPacket.resize(length + kTagRoom);
        int protectedLength = length;
        if (sender.protect(protectedPacket.data(), protectedLength, protectedPacket.size()) == 0) {
            FUZZ_CHECK(protectedLength >= length && std::size_t(protectedLength) <= protectedPacket.size());
            protectedPacket.resize(protectedLength);
            mustPass = true;
            return protectedPacket;
        }
    }
    return std::vector<std::uint8_t>(packet, packet + length);
}

// libsrtp's crypto backend loads its token module with the first context and unloads it with the
// last; one context held for the whole run spares every input that, which was most of its time.
void keepCryptoLoaded() {
    static const auto held = [] {
        auto session = std::make_unique<tlv::netio::SrtpSession>();
        session->init(tlv::netio::SrtpSession::kProfileAes128Sha1_80, testKeys(), false);
        return session;
    }();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    keepCryptoLoaded();
    if (size < 1) {
        return 0;
    }
    const char* profile = data[0] & kShortTag ? tlv::netio::SrtpSession::kProfileAes128Sha1_32
                                              : tlv::netio::SrtpSession::kProfileAes128Sha1_80;
    tlv::netio::SrtpSession sender;
    sender.init(profile, testKeys(), true);
    tlv::netio::SrtpSession receiver;
    receiver.init(profile, testKeys(), false);
    fuzz::RtpReceiver rtp;

    fuzz::forEachPacket(data + 1, size - 1, [&](const std::uint8_t* packet, std::size_t length) {
        if (length < 1) {
            return;
        }
        const int plainLength = static_cast<int>(length - 1);
        const std::uint8_t* plain = packet + 1;
        bool mustPass = false;
        std::vector<std::uint8_t> received = arriving(sender, plain, plainLength, packet[0] & kProtectFirst, mustPass);
        int receivedLength = static_cast<int>(received.size());
        const bool passed = receiver.unprotect(received.data(), receivedLength) == 0;
        FUZZ_CHECK(receivedLength >= 0 && std::size_t(receivedLength) <= received.size());
        if (mustPass) {
            FUZZ_CHECK(passed && receivedLength == plainLength && std::memcmp(received.data(), plain, plainLength) == 0);
        }
        if (passed) {
            // A buffer of the packet's exact size, so reading past its end is caught.
            const std::vector<std::uint8_t> clear(received.begin(), received.begin() + receivedLength);
            rtp.receive(clear.data(), clear.size());
        }
    });
    return 0;
}
