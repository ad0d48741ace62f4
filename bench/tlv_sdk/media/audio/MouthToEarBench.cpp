// Mouth-to-ear latency of one audio channel to another in real time: every 10 ms one frame is
// told to Alice's voice engine and one frame of Bob's playout is taken; short tone bursts in
// silence are timed from the first said sample to the first heard one (packetization, Opus,
// the path, Bob's jitter buffer and decoder; no sound device). Through the local media service
// on loopback (two signed-in clients, real media transports with ICE and DTLS-SRTP, the
// service's forwarding; goal under 150 ms) and, as the reference in the same run, the same two
// channels joined in memory. Counters: p50_ms, p95_ms, bursts (heard of sent).
#include "tlv_sdk/src/client/core/comm/transport/RMediaTransport.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/comm/SignedInLink.h"
#include "tests/tlv_sdk/comm/TransportRecorder.h"
#include "tests/tlv_sdk/media/audio/AudioChannelSide.h"
#include "tests/tlv_sdk/support/LoopTransport.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using tlv::test::AudioChannelSide;
using tlv::test::Samples;
using namespace std::chrono_literals;

constexpr std::size_t kFrame = AudioChannelSide::kFrame;
constexpr std::size_t kRate = AudioChannelSide::kRate;
constexpr std::size_t kBursts = 40;
constexpr std::size_t kFramesBetweenBursts = 40;  // 400 ms
constexpr std::size_t kBurstFrames = 2;
constexpr std::int16_t kHeardLevel = 2000;
constexpr std::int64_t kAlice = 401;
constexpr std::int64_t kBob = 402;

// Alice's and Bob's ends of one call; Bob plays Alice, Alice sends.
struct Call {
    std::unique_ptr<AudioChannelSide> alice;
    std::unique_ptr<AudioChannelSide> bob;

    void start() {
        bob->channel->addParticipant(alice->ssrc, kAlice, true);
        alice->channel->startSending();
    }
};

// Says `said` in real time, 10 ms a tick, while Bob plays at the same pace; returns what he played.
Samples converse(Call& call, const Samples& said) {
    Samples played;
    auto tick = std::chrono::steady_clock::now();
    for (std::size_t start = 0; start + kFrame <= said.size(); start += kFrame) {
        call.alice->speak(Samples(said.begin() + static_cast<std::ptrdiff_t>(start),
                                  said.begin() + static_cast<std::ptrdiff_t>(start + kFrame)));
        const Samples heard = call.bob->listen(1);
        played.insert(played.end(), heard.begin(), heard.end());
        tick += 10ms;
        std::this_thread::sleep_until(tick);
    }
    return played;
}

// A tone until Bob hears it (the path is up and keyed), then a second of silence.
bool openPath(Call& call) {
    const Samples tone = tlv::voice::test::sweep(0.1, 700, 700);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        const Samples heard = converse(call, tone);
        if (tlv::voice::test::rms(heard, 0, heard.size()) > 300) {
            converse(call, tlv::voice::test::silence(1.0));
            return true;
        }
    }
    return false;
}

void measure(benchmark::State& state, Call& call) {
    if (!openPath(call)) {
        state.SkipWithError("Bob never heard Alice");
        return;
    }
    const Samples burst = tlv::voice::test::sweep(kBurstFrames * 0.01, 1000, 1000);
    Samples said;
    std::vector<std::size_t> burstStarts;
    for (std::size_t i = 0; i < kBursts; ++i) {
        said.resize(said.size() + kFramesBetweenBursts * kFrame, 0);
        burstStarts.push_back(said.size());
        said.insert(said.end(), burst.begin(), burst.end());
    }
    said.resize(said.size() + kFramesBetweenBursts * kFrame, 0);
    const Samples played = converse(call, said);

    std::vector<double> latencies;
    for (const std::size_t start : burstStarts) {
        const std::size_t end = std::min(played.size(), start + kFramesBetweenBursts * kFrame);
        const auto heard = std::find_if(played.begin() + static_cast<std::ptrdiff_t>(start),
                                        played.begin() + static_cast<std::ptrdiff_t>(end),
                                        [](std::int16_t sample) { return std::abs(sample) > kHeardLevel; });
        if (heard != played.begin() + static_cast<std::ptrdiff_t>(end)) {
            latencies.push_back(static_cast<double>(heard - played.begin() - static_cast<std::ptrdiff_t>(start)) *
                                1000.0 / kRate);
        }
    }
    if (latencies.empty()) {
        state.SkipWithError("no burst was heard");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["p95_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    state.counters["bursts"] = static_cast<double>(latencies.size()) / kBursts;
}

void MouthToEarThroughTheMediaService(benchmark::State& state) {
    QTemporaryDir directory;
    TestCa authority(directory.path(), QStringLiteral("streamer"));
    LocalMediaService service(directory.path(), authority.serverCertificatePath(), authority.serverKeyPath());
    if (!service.start()) {
        state.SkipWithError("the local media service did not start");
        return;
    }
    struct Client {
        tlv::comm::SignedInLink session;
        std::shared_ptr<const tlv::netio::TlsIdentity> identity = std::make_shared<tlv::netio::TlsIdentity>();
        std::shared_ptr<tlv::test::TransportRecorder> types = std::make_shared<tlv::test::TransportRecorder>();
        std::shared_ptr<tlv::comm::RMediaTransport> transport =
            std::make_shared<tlv::comm::RMediaTransport>(tlv::MEDIA_TYPE_AUDIO, nullptr);
        ~Client() { transport->stop(); }
    };
    Client clients[2];
    Call call;
    for (int i = 0; i < 2; ++i) {
        Client& client = clients[i];
        client.session.signIn(service, tlv::comm::readFile(authority.caCertificatePath()), "room-latency",
                              i == 0 ? kAlice : kBob, client.identity->fingerprint, client.identity);
        client.transport->connect(client.session.servers[0], {}, client.types->typeListener());
        if (!client.types->waitForType(tlv::MEDIA_TRANSPORT_TYPE_UDP_RELAY)) {
            state.SkipWithError("a media link did not come up");
            return;
        }
        (i == 0 ? call.alice : call.bob) =
            std::make_unique<AudioChannelSide>(client.session.response.audiossrc(), client.transport);
    }
    call.start();
    for (auto _ : state) {
        measure(state, call);
    }
    call.alice.reset();
    call.bob.reset();
}

void MouthToEarInMemory(benchmark::State& state) {
    const auto ends = tlv::test::LoopTransport::createPair();
    Call call;
    call.alice = std::make_unique<AudioChannelSide>(0xA11CE, ends.first);
    call.bob = std::make_unique<AudioChannelSide>(0xB0B, ends.second);
    call.start();
    for (auto _ : state) {
        measure(state, call);
    }
}

BENCHMARK(MouthToEarThroughTheMediaService)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MouthToEarInMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The local media service runs as a child process under Qt's process handling.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
