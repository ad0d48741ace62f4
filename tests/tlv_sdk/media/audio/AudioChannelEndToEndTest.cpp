// Two audio channels on real media transports, signed in to the local media service: speech
// said on one side is heard on the other, directly through the service, through coturn when
// the direct path is blocked, and with 5 % of the packets lost.
#include "tlv_sdk/src/client/core/comm/transport/RMediaTransport.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/comm/SignedInLink.h"
#include "tests/tlv_sdk/comm/TransportRecorder.h"
#include "tests/tlv_sdk/comm/ServiceBehindTurn.h"
#include "tests/tlv_sdk/media/audio/AudioChannelSide.h"
#include "tests/tlv_sdk/media/audio/SpeechExchange.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LossyTransport.h"

#include <gtest/gtest.h>

namespace tlv::media {
namespace {

using test::Samples;
using test::expectHeard;

const std::string kScope = "room-audio";

// One client of the scope: signed in, with an audio channel on its audio transport.
struct Participant : test::SpeechEnd {
    std::int64_t userId = 0;
    comm::SignedInLink session;
    std::shared_ptr<const netio::TlsIdentity> identity = std::make_shared<netio::TlsIdentity>();
    std::shared_ptr<test::TransportRecorder> types = std::make_shared<test::TransportRecorder>();
    std::shared_ptr<comm::RMediaTransport> transport;
    // In front of the transport: counts what arrives and loses what the test asks.
    std::shared_ptr<test::LossyTransport> tap;
    std::unique_ptr<test::AudioChannelSide> side;

    ~Participant() override {
        side.reset();
        if (transport) {
            transport->stop();
        }
    }

    std::uint32_t ssrc() const { return session.response.audiossrc(); }

    void speak(const Samples& samples) override { side->speak(samples); }
    Samples listen(std::size_t frames) override { return side->listen(frames); }
    std::shared_ptr<const test::LossyTransport> audioTap() const override { return tap; }

    // The transport and its channel; `lossShare` of what this participant sends is lost.
    void connect(const logic::TransportSettings& settings = {}, comm::RMediaTransportOptions options = {},
                 double lossShare = 0) {
        transport = std::make_shared<comm::RMediaTransport>(MEDIA_TYPE_AUDIO, nullptr, std::move(options));
        tap = std::make_shared<test::LossyTransport>(transport, lossShare);
        side = std::make_unique<test::AudioChannelSide>(ssrc(), tap);
        transport->connect(session.servers[0], settings, types->typeListener());
    }
};

class AudioChannelEndToEnd : public comm::LoopbackLinkTest {
protected:
    void signIn(Participant& participant, std::int64_t userId, const LocalMediaService& to) {
        participant.userId = userId;
        participant.session.signIn(to, comm::readFile(authority.caCertificatePath()), kScope, userId,
                                   participant.identity->fingerprint, participant.identity);
    }

    // Each plays the other and sends.
    static void startCall(Participant& alice, Participant& bob) {
        for (auto [self, other] : {std::pair{&alice, &bob}, std::pair{&bob, &alice}}) {
            self->side->channel->addParticipant(other->ssrc(), other->userId, true);
            self->side->channel->startSending();
        }
    }

    test::LogCapture log;
};

TEST_F(AudioChannelEndToEnd, SpeechCrossesTheMediaServiceBothWays) {
    Participant alice;
    Participant bob;
    signIn(alice, 301, service);
    signIn(bob, 302, service);
    alice.connect();
    bob.connect();
    ASSERT_TRUE(alice.types->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    ASSERT_TRUE(bob.types->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    startCall(alice, bob);
    expectHeard(alice, bob);
    expectHeard(bob, alice);
}

TEST_F(AudioChannelEndToEnd, FivePercentLossStaysContinuous) {
    Participant alice;
    Participant bob;
    signIn(alice, 311, service);
    signIn(bob, 312, service);
    alice.connect({}, {}, 0.05);
    bob.connect();
    ASSERT_TRUE(alice.types->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    ASSERT_TRUE(bob.types->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    startCall(alice, bob);
    expectHeard(alice, bob);
    EXPECT_GE(alice.tap->lost(), 5);
}

// Host 1 cannot reach the service's media endpoint on host 0 directly (it listens on host 0's
// loopback only); coturn on host 0 relays for it over TLS.
TEST_F(AudioChannelEndToEnd, SpeechCrossesCoturnWhenTheDirectPathIsBlocked) {
    test::ServiceBehindTurn remote(directory.path(), authority);
    if (!remote.create()) {
        GTEST_SKIP() << "network namespaces cannot be made here: " << remote.hosts.reason();
    }
    Participant alice;
    Participant bob;
    {
        test::InsideNamespace inside(remote.hosts.descriptor(0));
        ASSERT_TRUE(inside.entered());
        ASSERT_TRUE(remote.start()) << remote.service.output().toStdString() << remote.turn.output().toStdString();
        signIn(alice, 321, remote.service);
        signIn(bob, 322, remote.service);
        bob.connect();
    }
    {
        test::InsideNamespace inside(remote.hosts.descriptor(1));
        ASSERT_TRUE(inside.entered());
        alice.connect(remote.hostOneSettings(), remote.hostOneOptions());
    }
    ASSERT_TRUE(alice.types->waitForType(MEDIA_TRANSPORT_TYPE_TCP_RELAY)) << log.text() << remote.turn.output().toStdString();
    ASSERT_TRUE(bob.types->waitForType(MEDIA_TRANSPORT_TYPE_UDP_RELAY)) << log.text();
    startCall(alice, bob);
    expectHeard(alice, bob);
    expectHeard(bob, alice);
}

}  // namespace
}  // namespace tlv::media
