/*
 * Runs the real openssl command-line tool against our DTLS transport over loopback UDP and
 * compares the SRTP keys both sides derive. Each test writes one identity to PEM files for the
 * tool, starts it as a child process with key export switched on, and pumps the io_context until
 * our result and the tool's printed keying material are both there. The exported bytes are then
 * cut into client and server keys and compared with our local and remote keys, which swap with our
 * role. The tool acts as server in the first test and as client in the parameterised one.
 */
#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpTransport.h"

#include "tests/tlv_sdk/mediapath/dtls/DtlsTestPeers.h"
#include "tests/tlv_sdk/mediapath/srtp/SrtpReference.h"
#include "tests/tlv_sdk/support/ChildProcess.h"
#include "tests/tlv_sdk/mediapath/support/LoopbackUdp.h"
#include "tests/tlv_sdk/mediapath/support/RunUntil.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <filesystem>

namespace tlv::netio {
namespace {

using boost::asio::ip::udp;
using test::Bytes;

// The path of the tool is a macro that must be defined when this test is compiled.
constexpr const char* kOpenSsl = OPENSSL_PROGRAM;
constexpr const char* kMarker = "Keying material: ";

// The 60 bytes that the openssl tool printed after its handshake, empty until then.
Bytes keyingMaterialOf(const std::string& output) {
    const auto at = output.find(kMarker);
    // The marker is 17 characters long and 60 bytes print as 120 hex digits. The output is polled
    // while the tool is still writing, so a line that is only partly there counts as absent, and
    // the caller polls again.
    if (at == std::string::npos || output.size() < at + 17 + 120) {
        return {};
    }
    return test::fromHex(output.substr(at + 17, 120).c_str());
}

// The export holds both keys first and then both salts: client key at 0, server key at 16, client
// salt at 32, server salt at 46, ending at byte 60. A 16-byte key followed by its 14-byte salt
// forms one side's 30 bytes. The material must be complete, because nothing here checks its
// length.
SrtpKeyMaterial keyAndSalt(const Bytes& material, std::size_t keyAt, std::size_t saltAt) {
    SrtpKeyMaterial keySalt{};
    std::copy_n(material.begin() + keyAt, 16, keySalt.begin());
    std::copy_n(material.begin() + saltAt, 14, keySalt.begin() + 16);
    return keySalt;
}

std::uint16_t freeUdpPort(boost::asio::io_context& io) {
    // Binding to port 0 lets the system pick a port. The probe closes on return, which leaves the
    // number free for the tool to bind.
    udp::socket probe(io, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return probe.local_endpoint().port();
}

// Our transport on a loopback UDP socket; answers go to whoever spoke last.
struct UdpDtlsEnd {
    UdpDtlsEnd(boost::asio::io_context& io, bool isServer, const TlsIdentity& identity, const std::string& expected)
        : udp(io), end(io, isServer, identity, expected) {
        end.transport->send = [this](const std::uint8_t* bytes, std::size_t length) { udp.send(bytes, length); };
        udp.onDatagram = [this](const std::uint8_t* bytes, std::size_t length, const udp::endpoint& from) {
            // The peer is updated before the packet is handled, so replies sent from within
            // handlePacket already go to the right address. Our server relies on this, as it
            // learns the tool's port only from the first datagram.
            udp.peer = from;
            // First bytes 20 to 63 mark DTLS when it shares a port with other protocols. A
            // handshake record starts with 22 and passes; STUN, starting with 0 or 1, and RTP,
            // starting at 128, do not.
            if (length > 0 && bytes[0] >= 20 && bytes[0] <= 63) {
                end.transport->handlePacket(bytes, length);
            }
        };
    }

    test::LoopbackUdp udp;
    test::DtlsEnd end;
};

// Our result holds the keys the openssl tool exported: client key and salt for the
// client's sending direction, server key and salt for the server's.
void expectToolsKeys(const std::optional<DtlsSrtpResult>& result, const std::string& toolOutput, bool weAreServer) {
    const Bytes material = keyingMaterialOf(toolOutput);
    // A fatal assertion leaves only this function, not the calling test. Both callers wait for
    // non-empty material first, so the slices below have their 60 bytes.
    ASSERT_TRUE(result.has_value()) << toolOutput;
    const SrtpKeyMaterial client = keyAndSalt(material, 0, 32);
    const SrtpKeyMaterial server = keyAndSalt(material, 16, 46);
    EXPECT_EQ(result->profile, "AES_CM_128_HMAC_SHA1_80");
    // The local key protects what we send, so as server we must hold the server's key and salt
    // locally and the client's as remote.
    EXPECT_EQ(result->localKey, weAreServer ? server : client);
    EXPECT_EQ(result->remoteKey, weAreServer ? client : server);
}

class OpenSslInterop : public ::testing::Test {
protected:
    boost::asio::io_context io;
    std::vector<std::string> directories;

    void TearDown() override {
        // Runs after the test body, whose child process and log are finished with by then, and
        // also after a failed fatal assertion.
        for (const auto& directory : directories) {
            std::filesystem::remove_all(directory);
        }
    }
    test::PemFiles pem(const TlsIdentity& identity) {
        test::PemFiles files = test::writePem(identity);
        directories.push_back(files.directory);
        return files;
    }
    static std::vector<std::string> keyExport() {
        // The label and the length of 60 are those of DTLS-SRTP for this profile: two 16-byte keys
        // and two 14-byte salts. A different length would break the offsets in expectToolsKeys.
        return {"-use_srtp", "SRTP_AES128_CM_SHA1_80", "-keymatexport", "EXTRACTOR-dtls_srtp", "-keymatexportlen", "60"};
    }
};

TEST_F(OpenSslInterop, OurClientAndOpenSslServerExportTheSameKeys) {
    const test::PemFiles files = pem(test::serverIdentity());
    const std::uint16_t port = freeUdpPort(io);
    // With "-verify" the server asks for a client certificate, so our transport has to present its
    // identity as well.
    std::vector<std::string> arguments = {kOpenSsl, "s_server", "-dtls", "-accept", "127.0.0.1:" + std::to_string(port),
                                          "-cert", files.certificate, "-key", files.key, "-verify", "1"};
    const auto exportArguments = keyExport();
    arguments.insert(arguments.end(), exportArguments.begin(), exportArguments.end());
    test::ChildProcess server(arguments, files.directory + "/server.log");
    ASSERT_TRUE(server.running());
    // The tool prints ACCEPT once it is listening. Starting earlier could lose our first flight
    // and leave the handshake waiting for a retransmission.
    ASSERT_TRUE(test::runUntil(io, [&] { return server.output().find("ACCEPT") != std::string::npos; }));

    UdpDtlsEnd client(io, false, test::clientIdentity(), test::serverIdentity().fingerprint);
    // As client we speak first, so the peer has to be set before start(); no datagram has supplied
    // it yet.
    client.udp.peer = udp::endpoint(boost::asio::ip::address_v4::loopback(), port);
    client.end.transport->start();
    // The two ends finish at different moments and the tool's output reaches us separately, so
    // both conditions have to hold before the keys are compared.
    ASSERT_TRUE(test::runUntil(io, [&] {
        return !client.end.results.empty() && !keyingMaterialOf(server.output()).empty();
    })) << server.output();
    expectToolsKeys(client.end.results[0], server.output(), false);
}

class OpenSslClientInterop : public OpenSslInterop, public ::testing::WithParamInterface<const char*> {};

TEST_P(OpenSslClientInterop, OurServerAndOpenSslClientExportTheSameKeys) {
    const test::PemFiles files = pem(test::clientIdentity());
    UdpDtlsEnd ourServer(io, true, test::serverIdentity(), test::clientIdentity().fingerprint);
    // The server is started and its port read from the bound socket before the tool is launched,
    // so there is no need to reserve a port beforehand.
    ourServer.end.transport->start();
    const std::uint16_t port = ourServer.udp.socket.local_endpoint().port();
    std::vector<std::string> arguments = {kOpenSsl, "s_client", GetParam(), "-connect", "127.0.0.1:" + std::to_string(port),
                                          "-cert", files.certificate, "-key", files.key};
    const auto exportArguments = keyExport();
    arguments.insert(arguments.end(), exportArguments.begin(), exportArguments.end());
    if (std::string(GetParam()) == "-dtls1") {
        // The openssl tool itself refuses DTLS 1.0 signatures at its default security level.
        arguments.insert(arguments.end(), {"-cipher", "DEFAULT:@SECLEVEL=0"});
    }
    test::ChildProcess client(arguments, files.directory + "/client.log");
    ASSERT_TRUE(client.running());
    ASSERT_TRUE(test::runUntil(io, [&] {
        return !ourServer.end.results.empty() && !keyingMaterialOf(client.output()).empty();
    })) << client.output();
    expectToolsKeys(ourServer.end.results[0], client.output(), true);
}

// "-dtls" negotiates DTLS 1.2; "-dtls1" is a peer that offers DTLS 1.0 only.
INSTANTIATE_TEST_SUITE_P(Versions, OpenSslClientInterop, ::testing::Values("-dtls", "-dtls1"),
                         [](const auto& info) { return std::string(info.param) == "-dtls" ? "Dtls12" : "Dtls10"; });

}  // namespace
}  // namespace tlv::netio
