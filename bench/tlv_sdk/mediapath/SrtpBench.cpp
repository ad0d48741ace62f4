// SRTP protect + unprotect through SrtpSession beside the same work done with libsrtp
// directly, interleaved per packet so both see the same machine state, the one that goes first
// alternating, so neither always meets the caches the other left. Both profiles: calls
// negotiate the 32-bit tag, the 80-bit one is the fallback. The counters give packets per
// second of each and our overhead as the ratio of their times.
#include "tlv_sdk/src/common/mediapath/srtp/SrtpSession.h"

#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tlv::netio::SrtpKeyMaterial;
using tlv::netio::SrtpSession;

constexpr std::size_t kHeader = 12;
constexpr std::size_t kRoom = 16;

SrtpKeyMaterial benchKey() {
    SrtpKeyMaterial key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    return key;
}

// Named by the bits of the RTP authentication tag.
enum Profile { kSha1_32 = 32, kSha1_80 = 80 };

const char* profileName(Profile profile) {
    return profile == kSha1_32 ? SrtpSession::kProfileAes128Sha1_32 : SrtpSession::kProfileAes128Sha1_80;
}

// A plain libsrtp session with the policy SrtpSession builds for the profile.
srtp_t rawSession(Profile profile, bool sending, SrtpKeyMaterial& key) {
    const srtp_profile_t srtpProfile =
        profile == kSha1_32 ? srtp_profile_aes128_cm_sha1_32 : srtp_profile_aes128_cm_sha1_80;
    srtp_policy_t policy{};
    srtp_crypto_policy_set_from_profile_for_rtp(&policy.rtp, srtpProfile);
    srtp_crypto_policy_set_from_profile_for_rtcp(&policy.rtcp, srtpProfile);
    policy.key = key.data();
    policy.ssrc.type = sending ? ssrc_any_outbound : ssrc_any_inbound;
    policy.window_size = 1024;
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) != srtp_err_status_ok) {
        std::abort();
    }
    return session;
}

std::vector<std::uint8_t> rtpPacket(std::size_t payload, std::uint32_t ssrc) {
    std::vector<std::uint8_t> packet(kHeader + payload + kRoom, 0x3C);
    packet[0] = 0x80;
    packet[1] = 111;
    packet[8] = static_cast<std::uint8_t>(ssrc >> 24);
    packet[11] = static_cast<std::uint8_t>(ssrc);
    return packet;
}

void setSequence(std::vector<std::uint8_t>& packet, std::uint16_t sequence) {
    packet[2] = static_cast<std::uint8_t>(sequence >> 8);
    packet[3] = static_cast<std::uint8_t>(sequence);
}

void SrtpRoundTrip(benchmark::State& state) {
    const auto profile = static_cast<Profile>(state.range(0));
    const auto payload = static_cast<std::size_t>(state.range(1));
    SrtpKeyMaterial key = benchKey();
    SrtpSession sender, receiver;  // the first session initialises libsrtp
    sender.init(profileName(profile), key, true);
    receiver.init(profileName(profile), key, false);
    srtp_t rawSender = rawSession(profile, true, key);
    srtp_t rawReceiver = rawSession(profile, false, key);

    std::vector<std::uint8_t> ours = rtpPacket(payload, 1);
    std::vector<std::uint8_t> raw = rtpPacket(payload, 2);
    Clock::duration oursTime{}, rawTime{};
    std::uint16_t sequence = 0;
    for (auto _ : state) {
        ++sequence;
        setSequence(ours, sequence);
        setSequence(raw, sequence);
        const auto roundTripOurs = [&] {
            int length = static_cast<int>(kHeader + payload);
            return sender.protect(ours.data(), length, ours.size()) == 0 && receiver.unprotect(ours.data(), length) == 0;
        };
        const auto roundTripRaw = [&] {
            int length = static_cast<int>(kHeader + payload);
            return srtp_protect(rawSender, raw.data(), &length) == 0 && srtp_unprotect(rawReceiver, raw.data(), &length) == 0;
        };
        const auto timed = [](auto roundTrip, Clock::duration& total) {
            const auto start = Clock::now();
            const bool ok = roundTrip();
            total += Clock::now() - start;
            return ok;
        };
        const bool oursFirst = sequence % 2 == 0;
        const bool ok = oursFirst ? timed(roundTripOurs, oursTime) && timed(roundTripRaw, rawTime)
                                  : timed(roundTripRaw, rawTime) && timed(roundTripOurs, oursTime);
        if (!ok) {
            state.SkipWithError("SRTP round trip failed");
            break;
        }
    }
    const double oursSeconds = std::chrono::duration<double>(oursTime).count();
    const double rawSeconds = std::chrono::duration<double>(rawTime).count();
    const auto packets = static_cast<double>(state.iterations());
    if (oursSeconds > 0 && rawSeconds > 0) {
        state.counters["session_pps"] = packets / oursSeconds;
        state.counters["libsrtp_pps"] = packets / rawSeconds;
        state.counters["overhead_ratio"] = oursSeconds / rawSeconds;
    }
    srtp_dealloc(rawSender);
    srtp_dealloc(rawReceiver);
}

// Each profile with an audio frame, a mid-sized and a full video packet.
BENCHMARK(SrtpRoundTrip)->ArgNames({"tag_bits", "payload"})->ArgsProduct({{kSha1_32, kSha1_80}, {160, 600, 1200}});

}  // namespace

BENCHMARK_MAIN();
