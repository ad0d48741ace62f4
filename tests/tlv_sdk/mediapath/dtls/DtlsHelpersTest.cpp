/*
 * Checks the DTLS helpers without running a handshake: splitting a flight of records into
 * datagrams, dividing exported keying material between the two roles, and translating profile
 * names. The inputs are built by hand, so the expected sizes and keys can be worked out on paper.
 */
#include "tlv_sdk/src/common/mediapath/dtls/DtlsDatagrams.h"
#include "tlv_sdk/src/common/mediapath/dtls/DtlsKeyingMaterial.h"

#include <gtest/gtest.h>

namespace tlv::netio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A DTLS record header announcing `length` bytes of body, followed by that body.
Bytes record(std::uint16_t length, std::uint8_t fill) {
    // The header takes 13 bytes and holds the body length in bytes 11 and 12, high byte first: 500
    // becomes 1 and 244. Type 22 is a handshake record; the other header bytes just keep the fill
    // value.
    Bytes bytes(13 + length, fill);
    bytes[0] = 22;
    bytes[11] = static_cast<std::uint8_t>(length >> 8);
    bytes[12] = static_cast<std::uint8_t>(length);
    return bytes;
}

TEST(DtlsDatagrams, RecordsArePackedWholeUpToTheLimit) {
    Bytes flight;
    for (const auto& r : {record(500, 1), record(500, 2), record(500, 3), record(1500, 4), record(10, 5)}) {
        flight.insert(flight.end(), r.begin(), r.end());
    }
    // Two records of 513 bytes make 1026; a third would make 1539, over 1200, so it opens the next
    // datagram. The 1513-byte record exceeds the limit by itself, and the last one, 23 bytes,
    // follows separately.
    const auto datagrams = packDtlsRecords(flight.data(), flight.size(), 1200);
    ASSERT_EQ(datagrams.size(), 4u);
    EXPECT_EQ(datagrams[0].size(), 2u * 513);
    EXPECT_EQ(datagrams[1], record(500, 3));
    EXPECT_EQ(datagrams[2], record(1500, 4)) << "an oversized record travels alone";
    EXPECT_EQ(datagrams[3], record(10, 5));
}

TEST(DtlsDatagrams, CutOffTailIsSentAsItIs) {
    Bytes flight = record(20, 1);
    // Five bytes are too few for a header, so no length can be read from them; with the 33-byte
    // record before them they still fit one datagram.
    const Bytes tail = {22, 0xFE, 0xFD, 0, 0};
    flight.insert(flight.end(), tail.begin(), tail.end());
    const auto datagrams = packDtlsRecords(flight.data(), flight.size(), 1200);
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0], flight);
    EXPECT_TRUE(packDtlsRecords(flight.data(), 0, 1200).empty());
}

TEST(DtlsKeyingMaterial, ClientAndServerTakeMirroredKeys) {
    // Every byte holds its own offset, which makes the layout visible: client key 0 to 15, server
    // key 16 to 31, client salt 32 to 45, server salt 46 to 59.
    DtlsSrtpKeyingMaterial material{};
    for (std::size_t i = 0; i < material.size(); ++i) {
        material[i] = static_cast<std::uint8_t>(i);
    }
    SrtpKeyMaterial clientKeySalt{}, serverKeySalt{};
    for (std::size_t i = 0; i < 16; ++i) {
        clientKeySalt[i] = static_cast<std::uint8_t>(i);
        serverKeySalt[i] = static_cast<std::uint8_t>(16 + i);
    }
    for (std::size_t i = 0; i < 14; ++i) {
        clientKeySalt[16 + i] = static_cast<std::uint8_t>(32 + i);
        serverKeySalt[16 + i] = static_cast<std::uint8_t>(46 + i);
    }
    DtlsSrtpResult client, server;
    // The flag selects the server role; an end's local key is the one it sends with, so the two
    // results must be swapped copies.
    assignSrtpKeys(material, false, client);
    assignSrtpKeys(material, true, server);
    EXPECT_EQ(client.localKey, clientKeySalt);
    EXPECT_EQ(client.remoteKey, serverKeySalt);
    EXPECT_EQ(server.localKey, serverKeySalt);
    EXPECT_EQ(server.remoteKey, clientKeySalt);
}

TEST(DtlsKeyingMaterial, ProfileNames) {
    EXPECT_EQ(srtpProfileName("SRTP_AES128_CM_SHA1_80"), "AES_CM_128_HMAC_SHA1_80");
    EXPECT_EQ(srtpProfileName("SRTP_AES128_CM_SHA1_32"), "AES_CM_128_HMAC_SHA1_32");
    // A profile without a counterpart and a null name both give an empty string.
    EXPECT_EQ(srtpProfileName("SRTP_AEAD_AES_128_GCM"), "");
    EXPECT_EQ(srtpProfileName(nullptr), "");
}

}  // namespace
}  // namespace tlv::netio
