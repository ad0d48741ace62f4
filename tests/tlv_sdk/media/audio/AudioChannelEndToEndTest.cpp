// Two audio channels on real media transports, signed in to the local media service: speech
// said on one side is heard on the other, directly through the service, through coturn when
// the direct path is blocked, and with 5 % of the packets lost. Each 20 ms of playout waits
// for the packet before it, so a loaded machine's delays make no holes of their own.
#include "tlv_sdk/src/client/core/comm/transport/RMediaTransport.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/comm/SignedInLink.h"
#include "tests/tlv_sdk/comm/TransportRecorder.h"
#include "tests/tlv_sdk/comm/ServiceBehindTurn.h"
#include "tests/tlv_sdk/media/audio/AudioChannelSide.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LossyTransport.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tlv::media {
namespace {

using test::Samples;
using namespace std::chrono_literals;

const std::string kScope = "room-audio";
constexpr std::size_t kPacketSamples = 960;
constexpr std::size_t kRate = 48000;

// One client of the scope: signed in, with an audio channel on its audio transport.
struct Participant {
    std::int64_t userId = 0;
    comm::SignedInLink session;
    std::shared_ptr<const netio::TlsIdentity> identity = std::make_shared<netio::TlsIdentity>();
    std::shared_ptr<test::TransportRecorder> types = std::make_shared<test::TransportRecorder>();
    std::shared_ptr<comm::RMediaTransport> transport;
    // In front of the transport: counts what arrives and loses what the test asks.
    std::shared_ptr<test::LossyTransport> tap;
    std::unique_ptr<test::AudioChannelSide> side;

    ~Participant() {
        side.reset();
        if (transport) {
            transport->stop();
        }
    }

    std::uint32_t ssrc() const { return session.response.audiossrc(); }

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

    // `from` says `input` 20 ms at a time; once each packet has reached `to` (or was lost on
    // purpose) `to`'s engine plays 20 ms. A packet that never comes is waited for up to
    // `wait`; returns what `to` played, and counts such packets in `missing`.
    static Samples talk(Participant& from, Participant& to, const Samples& input,
                        std::chrono::milliseconds wait = 5s, int* missing = nullptr) {
        Samples played;
        const auto accounted = [&] { return to.tap->received() + from.tap->lost(); };
        int expected = accounted();
        for (std::size_t start = 0; start + kPacketSamples <= input.size(); start += kPacketSamples) {
            from.side->speak(Samples(input.begin() + static_cast<std::ptrdiff_t>(start),
                                     input.begin() + static_cast<std::ptrdiff_t>(start + kPacketSamples)));
            ++expected;
            const auto deadline = std::chrono::steady_clock::now() + wait;
            while (accounted() < expected && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            if (accounted() < expected) {
                expected = accounted();
                if (missing != nullptr) {
                    ++*missing;
                }
            }
            const Samples heard = to.side->listen(2);
            played.insert(played.end(), heard.begin(), heard.end());
        }
        return played;
    }

    // A tone until `to` hears it: both links are up and keyed at the service.
    static bool openPath(Participant& from, Participant& to) {
        const Samples tone = voice::test::sweep(0.1, 600, 600);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            const Samples heard = talk(from, to, tone, 100ms);
            if (voice::test::rms(heard, 0, heard.size()) > 300) {
                // The tone's tail plays out before anything else is said.
                talk(from, to, voice::test::silence(0.5));
                return true;
            }
        }
        return false;
    }

    // Speech from `from` is found in what `to` plays, without holes.
    static void expectHeard(Participant& from, Participant& to) {
        ASSERT_TRUE(openPath(from, to));
        const Samples speech = voice::test::speechLike(2.0);
        Samples said = speech;
        const Samples tail = voice::test::silence(0.5);
        said.insert(said.end(), tail.begin(), tail.end());
        int missing = 0;
        const Samples played = talk(from, to, said, 5s, &missing);
        EXPECT_EQ(missing, 0);
        std::size_t lag = 0;
        EXPECT_GT(voice::test::bestCorrelation(speech, played, kRate / 2, &lag), 0.8);
        EXPECT_EQ(test::holesIn(speech, played, lag), 0);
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
