// The reference for what a call's video costs: libvpx, called directly and configured as the
// engine configures it, encoding and decoding the synthetic camera's pictures at the camera's
// size and rate on a thread of its own, for as long as the object lives.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace call_bench {

class Vp8Reference
{
public:
    Vp8Reference(int width, int height, int fps);
    // Stops the thread.
    ~Vp8Reference();
    Vp8Reference(const Vp8Reference &) = delete;
    Vp8Reference &operator=(const Vp8Reference &) = delete;

    // Once stopped: the processor time libvpx took, and all of the thread's (drawing and
    // converting the pictures included, which are not the reference's but are not the engine's
    // either), and the pictures decoded.
    void stop();
    std::chrono::nanoseconds codecCpu() const { return m_codecCpu; }
    std::chrono::nanoseconds threadCpu() const { return m_threadCpu; }
    int decoded() const { return m_decoded; }

private:
    void run(int width, int height, int fps);

    std::atomic<bool> m_running{true};
    // Written by the thread before it ends.
    std::chrono::nanoseconds m_codecCpu{};
    std::chrono::nanoseconds m_threadCpu{};
    int m_decoded = 0;
    // Last: starts once the rest is in place.
    std::thread m_thread;
};

} // namespace call_bench
