// The reference for what a call's video costs: libvpx, called directly and configured as the
// engine configures it, on a thread of its own for as long as the object lives. The synthetic
// camera's pictures are drawn at the camera's size and rate; of them, as many a second are
// encoded and decoded as the engine says it sends (which its frame-rate adaptation lowers on a
// busy machine), so the reference does the coding work the engine chose to do.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace call_bench {

class Vp8Reference
{
public:
    // `sentFps`: the pictures a second the engine last said it sent; asked at each picture.
    Vp8Reference(int width, int height, int cameraFps, std::function<double()> sentFps);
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
    void run(int width, int height, int cameraFps);

    const std::function<double()> m_sentFps;

    std::atomic<bool> m_running{true};
    // Written by the thread before it ends.
    std::chrono::nanoseconds m_codecCpu{};
    std::chrono::nanoseconds m_threadCpu{};
    int m_decoded = 0;
    // Last: starts once the rest is in place.
    std::thread m_thread;
};

} // namespace call_bench
