// Two engines of a benchmark call talking to each other through their external audio: both say a
// 500 Hz tone and have what they play taken and dropped, 10 ms a tick in real time, on a thread of
// its own for as long as the object lives.
#pragma once

#include "tlv_sdk/include/tlv_api.h"

#include <atomic>
#include <thread>

namespace call_bench {

class SteadyTalk
{
public:
    SteadyTalk(TLVPlatformHandle alice, TLVPlatformHandle bob);
    ~SteadyTalk();
    SteadyTalk(const SteadyTalk &) = delete;
    SteadyTalk &operator=(const SteadyTalk &) = delete;

private:
    void talk(TLVPlatformHandle alice, TLVPlatformHandle bob);

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace call_bench
