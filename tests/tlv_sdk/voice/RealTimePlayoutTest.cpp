// Speech from GStreamer's Opus RTP sender, sent in real time over UDP through a relay that holds
// packets back and lets them go together, renumbers them or loses them, received by our channel
// and played 10 ms every 10 ms. What is judged is which 100 ms pieces of the speech are heard and
// the longest stretch with none, with room for a busy machine's own hold-ups.
#include "tests/tlv_sdk/voice/ReferenceFiles.h"
#include "tests/tlv_sdk/voice/SpeechPieces.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tests/support/TestPaths.h"
#include "tests/tlv_sdk/media/video/ReferenceScript.h"

#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

namespace tlv::voice::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kReferenceScript = test_paths::source("tests/tlv_sdk/voice/opus_reference.py");
constexpr auto kPacketEvery = 20ms;
constexpr auto kPullEvery = 10ms;
// A gap a busy machine's hold-ups can make, well below the seconds the faults made.
constexpr std::size_t kLongestGapMs = 400;

// What the relay does to the packets on their way.
struct Trouble {
    const char* name;
    std::size_t pieces = 60;
    // Packets that come from `holdFrom` on for `hold` go on together then; again every `every`.
    Clock::duration holdFrom{};
    Clock::duration hold{};
    Clock::duration every{};
    // From packet `changeAt` on, numbered `jump` on; with `timestampsAnew` stamped from 0x40000000.
    std::size_t changeAt = 0;
    int jump = 0;
    bool timestampsAnew = false;
    std::size_t lose = 0;  // packets lost from `changeAt` on
    std::size_t heard = 60;
};

void PrintTo(const Trouble& trouble, std::ostream* out) {
    *out << trouble.name;
}

class UdpSocket {
public:
    UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address_);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length);
    }
    ~UdpSocket() { close(fd_); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    void sendTo(const UdpSocket& to, const Packet& packet) const {
        sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to.address_), sizeof(to.address_));
    }
    // The next datagram waiting, or none.
    bool receive(Packet& packet) const {
        packet.resize(2048);
        const ssize_t got = recv(fd_, packet.data(), packet.size(), 0);
        packet.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return got > 0;
    }
    void waitUntilReadable(Clock::duration atMost) const {
        pollfd readable{fd_, POLLIN, 0};
        poll(&readable, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(atMost).count()));
    }
    bool ok() const { return fd_ >= 0 && address_.sin_port != 0; }

private:
    const int fd_;
    sockaddr_in address_{};
};

// The sender's packets over UDP in real time, one each 20 ms, through the relay's socket.
class Path {
public:
    Path(const std::vector<Packet>& packets, const Trouble& trouble)
        : packets_(packets), trouble_(trouble), start_(Clock::now() + 100ms) {
        sender_ = std::thread([this] { send(); });
        relay_ = std::thread([this] { relay(); });
    }
    ~Path() {
        stop_ = true;
        sender_.join();
        relay_.join();
    }
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    Clock::time_point start() const { return start_; }
    const UdpSocket& receiver() const { return receiver_; }
    bool ok() const { return sending_.ok() && relaying_.ok() && receiver_.ok(); }

private:
    void send() {
        for (std::size_t k = 0; k < packets_.size() && !stop_; ++k) {
            std::this_thread::sleep_until(start_ + kPacketEvery * k);
            sending_.sendTo(relaying_, packets_[k]);
        }
    }

    // When a packet that came now goes on: at the end of the hold it came in.
    Clock::time_point releaseOf(Clock::time_point now) const {
        if (trouble_.hold == Clock::duration::zero() || now < start_ + trouble_.holdFrom) {
            return now;
        }
        const Clock::duration into = now - start_ - trouble_.holdFrom;
        const Clock::duration intoHold =
            trouble_.every == Clock::duration::zero() ? into : into % trouble_.every;
        return intoHold < trouble_.hold ? now + trouble_.hold - intoHold : now;
    }

    void change(Packet& packet, std::size_t index) const {
        if (index < trouble_.changeAt || packet.size() < 12) {
            return;
        }
        const auto sequence = static_cast<std::uint16_t>(utils::rtp::readU16(packet.data() + 2) + trouble_.jump);
        utils::rtp::writeU16(packet.data() + 2, sequence);
        if (trouble_.timestampsAnew) {
            const auto sinceChange = static_cast<std::uint32_t>(index - trouble_.changeAt);
            utils::rtp::writeU32(packet.data() + 4, 0x40000000u + sinceChange * 960);
        }
    }

    void relay() {
        std::deque<std::pair<Clock::time_point, Packet>> held;
        std::size_t index = 0;
        while (!stop_ && (index < packets_.size() || !held.empty())) {
            relaying_.waitUntilReadable(5ms);
            Packet packet;
            while (relaying_.receive(packet)) {
                const std::size_t at = index++;
                if (trouble_.lose != 0 && at >= trouble_.changeAt && at < trouble_.changeAt + trouble_.lose) {
                    continue;
                }
                if (trouble_.lose == 0) {
                    change(packet, at);
                }
                // None goes before one held ahead of it.
                const Clock::time_point release = std::max(releaseOf(Clock::now()), held.empty() ? Clock::time_point{} : held.back().first);
                held.emplace_back(release, packet);
            }
            while (!held.empty() && held.front().first <= Clock::now()) {
                relaying_.sendTo(receiver_, held.front().second);
                held.pop_front();
            }
        }
    }

    const std::vector<Packet>& packets_;
    const Trouble trouble_;
    const Clock::time_point start_;
    UdpSocket sending_;
    UdpSocket relaying_;
    UdpSocket receiver_;
    std::atomic<bool> stop_{false};
    std::thread sender_;
    std::thread relay_;
};

class RealTimePlayout : public ::testing::TestWithParam<Trouble> {
protected:
    // GStreamer's packets of the speech, 20 ms each.
    std::vector<Packet> gstreamerPackets(std::size_t pieces) {
        writeSamples(scratch.file("speech.raw"), speechPieces(pieces));
        tlv::test::runReferenceScript(kReferenceScript,
                                      "send " + scratch.file("speech.raw") + " " + scratch.file("speech.rtp"));
        return readPackets(scratch.file("speech.rtp"));
    }

    ScratchDirectory scratch;
    VoiceEngineFixture voice;
};

TEST_P(RealTimePlayout, PiecesOfSpeechHeard) {
    const Trouble& trouble = GetParam();
    const std::vector<Packet> packets = gstreamerPackets(trouble.pieces);
    ASSERT_GE(packets.size(), trouble.pieces * 5);
    const int channel = voice.createReceiver();
    Samples played;
    {
        Path path(packets, trouble);
        ASSERT_TRUE(path.ok());
        // The sender's time, the longest hold and the buffer's drain after it.
        const auto until = path.start() + kPacketEvery * packets.size() + trouble.hold + 2s;
        Packet packet;
        for (std::size_t pull = 0; path.start() + kPullEvery * pull < until; ++pull) {
            std::this_thread::sleep_until(path.start() + kPullEvery * pull);
            while (path.receiver().receive(packet)) {
                voice.network->ReceivedRTPPacket(channel, packet.data(), packet.size());
            }
            const Samples frame = voice.pull(1);
            played.insert(played.end(), frame.begin(), frame.end());
        }
    }
    const PiecesHeard heard = piecesHeard(played, trouble.pieces);
    EXPECT_EQ(heard.heard, trouble.heard);
    // Nothing can be played while all is held back or lost.
    const auto silentMs = std::chrono::duration_cast<std::chrono::milliseconds>(trouble.hold).count() +
                          static_cast<long>(trouble.lose * 20);
    EXPECT_LE(heard.longestGapMs, kLongestGapMs + static_cast<std::size_t>(silentMs));
}

Trouble spike(const char* name, Clock::duration hold) {
    Trouble trouble{name};
    trouble.holdFrom = 2s;
    trouble.hold = hold;
    return trouble;
}

Trouble recurring() {
    Trouble trouble{"200msEvery2s"};
    trouble.pieces = trouble.heard = 100;
    trouble.holdFrom = 1s;
    trouble.hold = 200ms;
    trouble.every = 2s;
    return trouble;
}

Trouble renumbered(const char* name, int jump, bool timestampsAnew) {
    Trouble trouble{name};
    trouble.changeAt = 100;
    trouble.jump = jump;
    trouble.timestampsAnew = timestampsAnew;
    return trouble;
}

Trouble lossBurst() {
    Trouble trouble{"Lose50Packets"};
    trouble.changeAt = 100;  // at a piece's start: ten pieces go whole
    trouble.lose = 50;
    trouble.heard = 50;
    return trouble;
}

INSTANTIATE_TEST_SUITE_P(Spikes, RealTimePlayout,
                         ::testing::Values(spike("Hold150ms", 150ms), spike("Hold300ms", 300ms),
                                           spike("Hold500ms", 500ms), spike("Hold1000ms", 1000ms), recurring()),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Renumbering, RealTimePlayout,
    ::testing::Values(renumbered("Ahead2", 2, false), renumbered("Ahead50", 50, false),
                      renumbered("Ahead500", 500, false), renumbered("Ahead1084", 1084, false),
                      renumbered("Ahead5000", 5000, false), renumbered("Behind215", -215, false),
                      renumbered("Behind5000", -5000, false), renumbered("Ahead1084TimestampsAnew", 1084, true),
                      renumbered("Behind5000TimestampsAnew", -5000, true), renumbered("Ahead50TimestampsAnew", 50, true)),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Loss, RealTimePlayout, ::testing::Values(lossBurst()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tlv::voice::test
