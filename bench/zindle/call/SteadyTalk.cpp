/*
 * Feeds two engines a tone and drains their playout from one thread, which runs from construction
 * until the destructor has stopped and joined it, so both handles must stay valid that long.
 */
#include "bench/zindle/call/SteadyTalk.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace call_bench {
namespace {

constexpr int kRate = 48000;
constexpr std::size_t kTick = kRate / 100;

} // namespace

SteadyTalk::SteadyTalk(TLVPlatformHandle alice, TLVPlatformHandle bob)
    : m_thread([this, alice, bob] { talk(alice, bob); })
{
}

SteadyTalk::~SteadyTalk()
{
    m_stop = true;
    m_thread.join();
}

void SteadyTalk::talk(TLVPlatformHandle alice, TLVPlatformHandle bob)
{
    std::array<std::int16_t, kTick> tone{};
    // A tick of 480 samples holds five whole periods of 96, so repeating the block makes no jump
    // in phase.
    for (std::size_t i = 0; i < kTick; ++i)
        tone[i] = std::int16_t(3000 * std::sin(2 * M_PI * 500 * double(i) / kRate));
    std::array<std::int16_t, kTick> played{};
    auto due = std::chrono::steady_clock::now();
    while (!m_stop) {
        // Counted from the last due time, not from now, so that lateness does not add up.
        due += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(due);
        for (TLVPlatformHandle engine : {alice, bob}) {
            tlv_external_recording_insert_data(engine, tone.data(), int(kTick), kRate, 0);
            int length = 0;
            tlv_external_playout_get_data(engine, played.data(), kRate, 0, &length);
        }
    }
}

} // namespace call_bench
