/*
 * Signs clients in to the local service, brings up their media links and checks which RTP packets
 * the service passes from one to the other. join() does the sign-in and starts the link; a test
 * then runs the I/O until the link is secured or has failed, and probes until the path works
 * before sending what it compares. The refusal tests read the lines the service prints, since a
 * client cannot see why its packets or checks were turned down.
 */
#include "tlv_sdk/src/client/core/comm/AuthExchange.h"
#include "tlv_sdk/src/client/core/comm/ClientManagementStream.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/comm/MediaLinkClient.h"
#include "tests/tlv_sdk/comm/SignedInLink.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tlv::comm {
namespace {

using test::MediaLinkClient;
using test::rtpPacket;

constexpr auto kProbeInterval = std::chrono::milliseconds(20);
const std::string kScope = "room-31";

// One signed-in client with the first of its media links to the service.
struct Participant {
    // Declared before media so that it is destroyed after it: the link shuts down while the
    // session still exists.
    SignedInLink session;
    std::unique_ptr<MediaLinkClient> media;

    const AuthResponse& response() const { return session.response; }
};

class MediaForwardingTest : public LoopbackLinkTest {
protected:
    // Signs userId in, presenting `signalled` as its DTLS fingerprint, and starts its first media
    // link with the server's description as `adjust` leaves it.
    void join(Participant& participant, std::int64_t userId, const std::string& signalled,
              const std::function<void(MediaEndpointDescription&)>& adjust = {}) {
        participant.session.signIn(service, readFile(authority.caCertificatePath()), kScope, userId, signalled, identity);
        // A copy, so adjust changes what this link uses and leaves the session's own description
        // as it was received.
        MediaEndpointDescription server = participant.session.servers[0];
        if (adjust)
            adjust(server);
        participant.media = std::make_unique<MediaLinkClient>(ioContext, pool, server);
        participant.media->start();
    }

    // Sends `probe` from one client every few milliseconds until the other has received
    // something: the service's end of a link may finish its handshake after the client's.
    bool probeUntilReceived(MediaLinkClient& from, MediaLinkClient& to, const std::vector<std::uint8_t>& probe) {
        auto next = std::chrono::steady_clock::now();
        return runUntil([&]() {
            if (std::chrono::steady_clock::now() >= next) {
                from.send(probe);
                // Counted from the previous due time, not from now, so probes that fell behind are
                // made up on the next calls.
                next += kProbeInterval;
            }
            // Anything already in the receiver's list ends the wait at once, so the list must be
            // empty when the probing starts.
            return !to.received.empty();
        });
    }

    // Everything the service printed so far; a command's answer shows it has printed up to now.
    std::string serviceOutput() {
        service.command(QStringLiteral(R"({"op": "set"})"));
        return service.output().toStdString();
    }

    // Both clients present this certificate. The tests vary only the fingerprint they signal for
    // it.
    std::shared_ptr<const netio::TlsIdentity> identity = std::make_shared<netio::TlsIdentity>();
    Participant alice;
    Participant bob;
};

TEST_F(MediaForwardingTest, SrtpFromOneClientArrivesDecryptedAndByteIdenticalAtTheOther) {
    join(alice, 41, identity->fingerprint);
    join(bob, 42, identity->fingerprint);
    // Failure ends the wait as well, so a broken link is reported at once instead of after the
    // full time limit.
    ASSERT_TRUE(runUntil([&]() { return (alice.media->secured() && bob.media->secured()) || alice.media->failed() || bob.media->failed(); }));
    ASSERT_TRUE(alice.media->secured() && bob.media->secured()) << serviceOutput();

    ASSERT_TRUE(probeUntilReceived(*alice.media, *bob.media, rtpPacket(alice.response().audiossrc(), 1, {0xAA}))) << serviceOutput();
    // Several probes may have arrived by now; they are removed so that the list can be compared
    // with sent as a whole.
    bob.media->received.clear();
    // Covers a small audio packet, a large video packet and one with a header but no payload.
    // Comparing whole vectors below checks their order as well as their bytes.
    const std::vector<std::vector<std::uint8_t>> sent{
        rtpPacket(alice.response().audiossrc(), 100, std::vector<std::uint8_t>(160, 0x11)),
        rtpPacket(alice.response().videossrc(), 7, std::vector<std::uint8_t>(1200, 0x5C)),
        rtpPacket(alice.response().audiossrc(), 101, {})};
    for (const auto& packet : sent)
        alice.media->send(packet);
    ASSERT_TRUE(runUntil([&]() { return bob.media->received.size() >= sent.size(); }));
    EXPECT_EQ(bob.media->received, sent);

    // And the other way round.
    const auto answer = rtpPacket(bob.response().audiossrc(), 9, {1, 2, 3, 4});
    ASSERT_TRUE(probeUntilReceived(*bob.media, *alice.media, answer));
    // Every probe is the same packet, so the first one to arrive is enough.
    EXPECT_EQ(alice.media->received.front(), answer);
}

TEST_F(MediaForwardingTest, MediaUnderAnotherClientsSsrcIsNotForwarded) {
    join(alice, 51, identity->fingerprint);
    join(bob, 52, identity->fingerprint);
    ASSERT_TRUE(runUntil([&]() { return alice.media->secured() && bob.media->secured(); }));

    const auto ownSsrc = rtpPacket(alice.response().audiossrc(), 2, {0x22});
    // Sent ahead of the probes, under the SSRC that belongs to the receiver. If it were forwarded,
    // it would appear in the list beside them.
    alice.media->send(rtpPacket(bob.response().audiossrc(), 1, {0x11}));
    ASSERT_TRUE(probeUntilReceived(*alice.media, *bob.media, ownSsrc));
    for (const auto& packet : bob.media->received)
        EXPECT_EQ(packet, ownSsrc);
    // A missing packet alone could also mean a lost datagram; the service's line shows that it was
    // refused.
    EXPECT_TRUE(service.waitForLine(QStringLiteral("media dropped: foreign ssrc user=51 link=0")));
}

TEST_F(MediaForwardingTest, ClientWhoseCertificateDiffersFromItsSignalledFingerprintGetsNoMediaPath) {
    const netio::TlsIdentity other;
    // The client signals the fingerprint of one identity but presents the certificate of another.
    join(alice, 61, other.fingerprint);
    // The service is the side that finds the mismatch, so the client may see its own handshake
    // succeed or fail; either one ends the wait.
    ASSERT_TRUE(runUntil([&]() { return alice.media->secured() || alice.media->failed(); }));
    EXPECT_TRUE(service.waitForLine(QStringLiteral("dtls user=61 link=0 failed fingerprint mismatch")));
}

TEST_F(MediaForwardingTest, ChecksSignedWithAWrongPasswordGoUnanswered) {
    join(alice, 71, identity->fingerprint, [](MediaEndpointDescription& server) {
        // The client signs its connectivity checks with this password, so the service's integrity
        // test on them must fail.
        server.iceCredentials.remotePassword = "not-the-password-the-service-gave";
    });
    EXPECT_TRUE(service.waitForLine(QStringLiteral("check refused: integrity user=71 link=0")));
    EXPECT_FALSE(alice.media->secured());
}

}  // namespace
}  // namespace tlv::comm
