/*
 * Runs DTLS handshakes between two ends in one process and checks what they report: SRTP keys,
 * refused certificates, rekeying, a lost datagram and a closed peer. The fixture wires each end's
 * send callback straight into the other's packet handler and starts both; a test then runs the
 * shared io_context until enough results have arrived. A result without a value means the
 * handshake failed, and a successful rekey adds a further result.
 */
#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpTransport.h"
#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"

#include "tests/tlv_sdk/mediapath/dtls/DtlsTestPeers.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/mediapath/support/RunUntil.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <srtp2/srtp.h>

namespace tlv::netio {
namespace {

using test::DtlsEnd;

// A client and a server joined back to back: what one sends, the other receives.
class DtlsBackToBack : public ::testing::Test {
protected:
    // Declared before the two ends so that it is destroyed after them, as they are built on it.
    boost::asio::io_context io;
    std::unique_ptr<DtlsEnd> client;
    std::unique_ptr<DtlsEnd> server;

    void connect(const std::string& clientExpects = test::serverIdentity().fingerprint,
                 const std::string& serverExpects = test::clientIdentity().fingerprint) {
        client = std::make_unique<DtlsEnd>(io, false, test::clientIdentity(), clientExpects);
        server = std::make_unique<DtlsEnd>(io, true, test::serverIdentity(), serverExpects);
        join(*client, *server);
        join(*server, *client);
        // Both callbacks are in place before either end starts, and the server starts first so
        // that it is ready for the client's opening flight.
        server->transport->start();
        client->transport->start();
    }
    static void join(DtlsEnd& from, DtlsEnd& to) {
        // Delivery happens inside the sender's own call. The callback refers to both ends, so
        // neither may send after the other is gone.
        from.transport->send = [&from, &to](const std::uint8_t* bytes, std::size_t length) {
            ++from.datagramsSent;
            to.transport->handlePacket(bytes, length);
        };
    }
    bool runUntilResults(std::size_t clientResults, std::size_t serverResults) {
        return test::runUntil(io, [&] {
            return client->results.size() >= clientResults && server->results.size() >= serverResults;
        });
    }
    static void expectMirrored(const std::optional<DtlsSrtpResult>& a, const std::optional<DtlsSrtpResult>& b) {
        // A failed assertion leaves only this helper, before the results are dereferenced.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->localKey, b->remoteKey);
        EXPECT_EQ(a->remoteKey, b->localKey);
        // Two results sharing one key for both directions would pass the mirror checks above, so
        // the directions must differ as well.
        EXPECT_NE(a->localKey, a->remoteKey);
        EXPECT_NE(a->localKey, SrtpKeyMaterial{});
        EXPECT_EQ(a->profile, b->profile);
    }
};

TEST_F(DtlsBackToBack, HandshakeGivesMirroredKeysThatKeySrtp) {
    connect();
    ASSERT_TRUE(runUntilResults(1, 1));
    expectMirrored(client->results[0], server->results[0]);
    EXPECT_EQ(client->results[0]->profile, SrtpSession::kProfileAes128Sha1_32) << "first in our preference";

    SrtpSession sending, receiving;
    // One direction is tested: what the client protects with its local key, the server must open
    // with its remote key.
    sending.init(client->results[0]->profile, client->results[0]->localKey, true);
    receiving.init(server->results[0]->profile, server->results[0]->remoteKey, false);
    // A 12-byte RTP header, 100 bytes of payload and 16 spare bytes, since protect() appends an
    // authentication tag. The length passed in is therefore 112, and unprotect() must bring it
    // back to 112.
    std::vector<std::uint8_t> packet(12 + 100 + 16, 0x5A);
    // 0x80 is RTP version 2 with no padding, extension or contributing sources; 96 is a dynamic
    // payload type with the marker bit clear.
    packet[0] = 0x80;
    packet[1] = 96;
    int length = 112;
    ASSERT_EQ(sending.protect(packet.data(), length, packet.size()), srtp_err_status_ok);
    EXPECT_EQ(receiving.unprotect(packet.data(), length), srtp_err_status_ok);
    EXPECT_EQ(length, 112);
}

struct FingerprintCase {
    const char* name;
    std::string expected;
    bool accepted;
};

TEST_F(DtlsBackToBack, ThePeerCertificateMustMatchTheSignalledFingerprint) {
    const std::string right = test::serverIdentity().fingerprint;
    // A fingerprint reads "algorithm digest"; everything after the first blank is the digest.
    const std::string digest = right.substr(right.find(' ') + 1);
    // Letter case and the number of blanks do not matter, but algorithm and digest must both fit.
    // An empty expectation refuses the peer instead of switching the check off.
    const std::vector<FingerprintCase> cases = {
        {"as announced (upper case)", right, true},
        {"lower case", "sha-256 " + boost::algorithm::to_lower_copy(digest), true},
        {"runs of blanks", "sha-256  \t " + digest, true},
        {"one digit changed", test::withOneDigitChanged(right), false},
        {"another algorithm", "sha-1 " + digest, false},
        {"unknown algorithm", "sha-257 " + digest, false},
        {"algorithm only", "sha-256", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        connect(c.expected);
        // Only the client's expectation varies here, so its result alone is awaited.
        ASSERT_TRUE(test::runUntil(io, [&] { return !client->results.empty(); }));
        EXPECT_EQ(client->results[0].has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(log.contains(logging::WARN, "[client] Certificate digest does not match"));
        }
        // Both ends go before the next round; connect() would otherwise replace them one after the
        // other while the remaining old end still refers to its peer.
        client.reset();
        server.reset();
    }
}

TEST_F(DtlsBackToBack, ServerRefusesAClientWithAnotherCertificate) {
    test::LogCapture log;
    connect(test::serverIdentity().fingerprint, test::withOneDigitChanged(test::clientIdentity().fingerprint));
    ASSERT_TRUE(test::runUntil(io, [&] { return !server->results.empty() && !client->results.empty(); }));
    // The server must report its refusal exactly once, whereas for the client only the latest
    // result counts.
    ASSERT_EQ(server->results.size(), 1u);
    EXPECT_FALSE(server->results[0].has_value());
    EXPECT_FALSE(client->results.back().has_value()) << "the client hears the alert";
    EXPECT_TRUE(log.contains(logging::WARN, "[server] Certificate digest does not match"));
}

TEST_F(DtlsBackToBack, EitherSideCanRekey) {
    connect();
    ASSERT_TRUE(runUntilResults(1, 1));
    // Both rounds use the same connection, so the second rekey builds on the first: the waits ask
    // for 2 results at each end, then for 3.
    for (DtlsEnd* initiator : {client.get(), server.get()}) {
        SCOPED_TRACE(initiator == client.get() ? "client" : "server");
        const std::size_t before = client->results.size();
        initiator->transport->renegotiate();
        ASSERT_TRUE(runUntilResults(before + 1, before + 1))
            << "client " << client->results.size() << " server " << server->results.size();
        expectMirrored(client->results.back(), server->results.back());
        // Mirrored keys alone would not prove a rekey, as the old pair is mirrored too; the
        // client's key must differ from the previous one.
        EXPECT_NE(client->results.back()->localKey, client->results[before - 1]->localKey) << "new keys";
    }
}

TEST_F(DtlsBackToBack, RenegotiationOnlyWhenConnectedAndIdle) {
    test::LogCapture log;
    connect();
    // The io_context has not run since connect(), so the handshake is still unfinished.
    client->transport->renegotiate();
    EXPECT_TRUE(log.contains(logging::ERROR, "[client] Requested renegotiation when not connected yet"));
    ASSERT_TRUE(runUntilResults(1, 1));
    client->transport->renegotiate();
    // Nothing runs between the two calls, so the first renegotiation is still under way. It must
    // complete all the same, which the second result at each end shows.
    client->transport->renegotiate();
    EXPECT_TRUE(log.contains(logging::ERROR, "[client] Requested renegotiation when already in process"));
    ASSERT_TRUE(runUntilResults(2, 2));
}

TEST_F(DtlsBackToBack, LostFlightIsRetransmitted) {
    connect();
    // The server's first flight never arrives; OpenSSL's own timer (one second) resends it.
    bool dropped = false;
    // Replaced before the io_context runs, so the first datagram the server sends from here on is
    // swallowed and later ones pass. This callback leaves datagramsSent alone.
    server->transport->send = [this, &dropped](const std::uint8_t* bytes, std::size_t length) {
        if (!dropped) {
            dropped = true;
            return;
        }
        client->transport->handlePacket(bytes, length);
    };
    ASSERT_TRUE(runUntilResults(1, 1));
    EXPECT_TRUE(dropped);
    expectMirrored(client->results[0], server->results[0]);
}

TEST_F(DtlsBackToBack, RecordsAfterCloseAreIgnored) {
    connect();
    ASSERT_TRUE(runUntilResults(1, 1));
    server->transport->close();
    // Taken after close(), so that anything sent while closing is not mistaken for an answer to
    // the client.
    const int sentBefore = server->datagramsSent;
    client->transport->renegotiate();
    // An io_context that has stopped runs no handlers until restarted. poll() then runs what is
    // ready without waiting, as no result is expected to wait for.
    io.restart();
    io.poll();
    EXPECT_EQ(server->datagramsSent, sentBefore);
    EXPECT_EQ(server->results.size(), 1u);
}

TEST_F(DtlsBackToBack, MissingIdentityFails) {
    test::LogCapture log;
    // Built directly, with no identity, peer or send callback, so the failure has to come from the
    // transport itself and arrive through resultHandler.
    auto transport = DtlsSrtpTransport::create(io, false);
    std::vector<std::optional<DtlsSrtpResult>> results;
    transport->resultHandler = [&results](std::optional<DtlsSrtpResult> result) { results.push_back(result); };
    transport->start();
    ASSERT_TRUE(test::runUntil(io, [&] { return !results.empty(); }));
    EXPECT_FALSE(results[0].has_value());
    EXPECT_TRUE(log.contains(logging::ERROR, "Setting certificate and key"));
}

}  // namespace
}  // namespace tlv::netio
