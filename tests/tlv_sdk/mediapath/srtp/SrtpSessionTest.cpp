#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"

#include "tests/tlv_sdk/mediapath/srtp/SrtpReference.h"

#include "tlv_sdk/src/common/StratelException.h"

#include <gtest/gtest.h>

#include <srtp2/srtp.h>

#include <algorithm>

namespace tlv::netio {
namespace {

using test::Bytes;
using test::fromHex;

constexpr std::size_t kRoom = 64;  // free bytes behind every packet for the tag

// RFC 3711 appendix B.3: master key and salt with the session keys they derive to.
SrtpKeyMaterial appendixMasterKey() {
    const Bytes bytes = fromHex("E1F97A0D3E018BE0D64FA32C06DE4139" "0EC675AD498AFEEBB6960B3AABE6");
    SrtpKeyMaterial key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

test::SrtpSessionKeys appendixSessionKeys() {
    return {fromHex("C61E7A93744F39EE10734AFE3FF7A087"), fromHex("30CBBC08863D8C85D49DB34A9AE1"),
            fromHex("CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4")};
}

SrtpKeyMaterial otherKey() {
    SrtpKeyMaterial key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0x40 + i);
    }
    return key;
}

Bytes rtpPacket(std::uint16_t sequence, std::size_t payload = 160, std::uint8_t payloadType = 96) {
    Bytes packet(12 + payload);
    packet[0] = 0x80;
    packet[1] = payloadType;
    packet[2] = sequence >> 8;
    packet[3] = sequence & 0xFF;
    packet[7] = 0x10;
    packet[8] = 0xDE;
    packet[9] = 0xCA;
    packet[10] = 0xFB;
    packet[11] = 0xAD;
    for (std::size_t i = 12; i < packet.size(); ++i) {
        packet[i] = static_cast<std::uint8_t>(i * 7);
    }
    return packet;
}

Bytes rtcpReceiverReport() {
    Bytes packet(32, 0);
    packet[0] = 0x81;
    packet[1] = 201;
    packet[3] = 7;
    packet[7] = 0x42;
    packet[11] = 0x43;
    return packet;
}

// Protects a copy of `packet` and returns the protected bytes (empty when protect failed).
Bytes protectCopy(SrtpSession& session, const Bytes& packet) {
    Bytes buffer = packet;
    buffer.resize(packet.size() + kRoom);
    int length = static_cast<int>(packet.size());
    if (session.protect(buffer.data(), length, buffer.size()) != srtp_err_status_ok) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

// Unprotects a copy; the status and the plain bytes.
std::pair<int, Bytes> unprotectCopy(SrtpSession& session, Bytes packet) {
    int length = static_cast<int>(packet.size());
    const int status = session.unprotect(packet.data(), length);
    packet.resize(static_cast<std::size_t>(std::max(length, 0)));
    return {status, packet};
}

TEST(SrtpReference, AppendixB2KeystreamMatches) {
    const test::SrtpSessionKeys keys{fromHex("2B7E151628AED2A6ABF7158809CF4F3C"), fromHex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD"),
                                     {}};
    EXPECT_EQ(test::srtpKeystream(keys, 0, 0, 16), fromHex("E03EAD0935C95E80E166B16DD92B4EB4"));
}

struct ProfileCase {
    const char* profile;
    std::size_t rtpTag;
};

class SrtpSessionProfiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(SrtpSessionProfiles, RoundTripWithTheProfilesTags) {
    SrtpSession sender, receiver;
    sender.init(GetParam().profile, otherKey(), true);
    receiver.init(GetParam().profile, otherKey(), false);

    const Bytes rtp = rtpPacket(1);
    const Bytes protectedRtp = protectCopy(sender, rtp);
    EXPECT_EQ(protectedRtp.size(), rtp.size() + GetParam().rtpTag);
    EXPECT_NE(Bytes(protectedRtp.begin() + 12, protectedRtp.begin() + 20), Bytes(rtp.begin() + 12, rtp.begin() + 20));
    EXPECT_EQ(unprotectCopy(receiver, protectedRtp), std::make_pair(int{srtp_err_status_ok}, rtp));

    // RTCP keeps the 80-bit tag behind the 4-byte SRTCP index with either profile.
    const Bytes rtcp = rtcpReceiverReport();
    const Bytes protectedRtcp = protectCopy(sender, rtcp);
    EXPECT_EQ(protectedRtcp.size(), rtcp.size() + 4 + 10);
    EXPECT_EQ(unprotectCopy(receiver, protectedRtcp), std::make_pair(int{srtp_err_status_ok}, rtcp));
}

TEST_P(SrtpSessionProfiles, ProtectsAsAppendixB3KeysDemandInBothDirections) {
    SrtpSession sender, receiver;
    sender.init(GetParam().profile, appendixMasterKey(), true);
    receiver.init(GetParam().profile, appendixMasterKey(), false);
    for (std::uint16_t sequence : {0, 1, 4711}) {
        const Bytes rtp = rtpPacket(sequence, 100 + sequence % 50);
        const Bytes reference = test::referenceProtectRtp(appendixSessionKeys(), rtp, GetParam().rtpTag);
        EXPECT_EQ(protectCopy(sender, rtp), reference) << sequence;
        EXPECT_EQ(unprotectCopy(receiver, reference), std::make_pair(int{srtp_err_status_ok}, rtp)) << sequence;
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, SrtpSessionProfiles,
                         ::testing::Values(ProfileCase{SrtpSession::kProfileAes128Sha1_80, 10},
                                           ProfileCase{SrtpSession::kProfileAes128Sha1_32, 4}),
                         [](const auto& info) { return info.param.rtpTag == 10 ? "Tag80" : "Tag32"; });

TEST(SrtpSession, ReplayInsideTheWindowIsRejectedAndTamperingFails) {
    SrtpSession sender, receiver;
    sender.init(SrtpSession::kProfileAes128Sha1_80, otherKey(), true);
    receiver.init(SrtpSession::kProfileAes128Sha1_80, otherKey(), false);
    const Bytes first = protectCopy(sender, rtpPacket(100));
    const Bytes later = protectCopy(sender, rtpPacket(600));
    EXPECT_EQ(unprotectCopy(receiver, later).first, srtp_err_status_ok);
    EXPECT_EQ(unprotectCopy(receiver, first).first, srtp_err_status_ok) << "late but inside the window";
    EXPECT_EQ(unprotectCopy(receiver, first).first, srtp_err_status_replay_fail);
    EXPECT_EQ(unprotectCopy(receiver, later).first, srtp_err_status_replay_fail);

    Bytes tampered = protectCopy(sender, rtpPacket(601));
    tampered[20] ^= 1;
    EXPECT_EQ(unprotectCopy(receiver, tampered).first, srtp_err_status_auth_fail);
}

TEST(SrtpSession, RekeyingReplacesTheSession) {
    SrtpSession sender, receiver;
    sender.init(SrtpSession::kProfileAes128Sha1_80, otherKey(), true);
    receiver.init(SrtpSession::kProfileAes128Sha1_80, otherKey(), false);
    const Bytes oldKeyed = protectCopy(sender, rtpPacket(5));

    receiver.init(SrtpSession::kProfileAes128Sha1_80, appendixMasterKey(), false);
    EXPECT_NE(unprotectCopy(receiver, oldKeyed).first, srtp_err_status_ok);
    sender.init(SrtpSession::kProfileAes128Sha1_80, appendixMasterKey(), true);
    EXPECT_EQ(unprotectCopy(receiver, protectCopy(sender, rtpPacket(6))).first, srtp_err_status_ok);
}

TEST(SrtpSession, UnknownProfileThrowsAndKeepsTheSession) {
    SrtpSession sender, receiver;
    sender.init(SrtpSession::kProfileAes128Sha1_80, otherKey(), true);
    receiver.init(SrtpSession::kProfileAes128Sha1_80, otherKey(), false);
    for (const char* profile : {"", "AES_CM_128_NULL_AUTH", "aes_cm_128_hmac_sha1_80"}) {
        try {
            receiver.init(profile, appendixMasterKey(), false);
            ADD_FAILURE() << "no exception for '" << profile << "'";
        } catch (const StratelException& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Unknown ciphersuite: ") + profile);
            EXPECT_EQ(error.code(), -1);
        }
    }
    EXPECT_EQ(unprotectCopy(receiver, protectCopy(sender, rtpPacket(9))).first, srtp_err_status_ok);
}

TEST(SrtpSession, RefusesWhatItCannotProtectSafely) {
    SrtpSession unkeyed;
    Bytes packet = rtpPacket(1);
    packet.resize(packet.size() + kRoom);
    int length = 172;
    EXPECT_NE(unkeyed.protect(packet.data(), length, packet.size()), srtp_err_status_ok);

    SrtpSession sender;
    sender.init(SrtpSession::kProfileAes128Sha1_80, otherKey(), true);
    const Bytes plain = rtpPacket(1);
    Bytes noRoom = plain;
    length = static_cast<int>(noRoom.size());
    EXPECT_EQ(sender.protect(noRoom.data(), length, noRoom.size() + 9), srtp_err_status_bad_param);
    EXPECT_EQ(noRoom, plain) << "left as it was";
    noRoom.resize(plain.size() + 10);
    EXPECT_EQ(sender.protect(noRoom.data(), length, noRoom.size()), srtp_err_status_ok);
    EXPECT_EQ(length, static_cast<int>(plain.size() + 10));
}

}  // namespace
}  // namespace tlv::netio
