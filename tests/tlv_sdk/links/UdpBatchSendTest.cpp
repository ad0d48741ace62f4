// Sends through UdpSocket against real peers. The system's answers that loopback never gives
// (a partial send, a failure in the middle, a full send buffer) are scripted in front of the
// real sendmmsg and send, which this test binary puts in place of the C library's for the
// socket's code;
// a send buffer that really fills needs a slow queue on a loopback of its own.
#include "tlv_sdk/src/client/core/comm/links/UdpSocket.h"
#include "tests/tlv_sdk/comm/TwoHosts.h"
#include "tests/tlv_sdk/links/ElementRecorder.h"
#include "tests/tlv_sdk/links/IoLoop.h"
#include "tests/tlv_sdk/links/UdpEcho.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// One scripted answer: an error for the whole call, or the real call on at most `sendAtMost`
// of the messages.
struct ScriptedAnswer {
    unsigned sendAtMost = 0;
    int error = 0;
};

std::deque<ScriptedAnswer> script;
std::atomic<int> sendCalls{0};
// Real calls that found the send buffer full.
std::atomic<int> fullBufferAnswers{0};
// The socket of the last lone send.
std::atomic<int> lastLoneSendSocket{-1};

}  // namespace

namespace {

// Counts a call and takes its scripted answer: false with errno set for a scripted error, else
// how many of `count` messages the real call may send.
bool answerFromScript(unsigned count, unsigned& sendAtMost) {
    ++sendCalls;
    sendAtMost = count;
    if (script.empty())
        return true;
    const ScriptedAnswer answer = script.front();
    script.pop_front();
    if (answer.error != 0) {
        errno = answer.error;
        return false;
    }
    sendAtMost = std::min(count, answer.sendAtMost);
    return true;
}

template <class Result>
Result countFullBuffer(Result sent) {
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        ++fullBufferAnswers;
    return sent;
}

}  // namespace

extern "C" int sendmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags) {
    using SystemSend = int (*)(int, struct mmsghdr*, unsigned int, int);
    static const auto systemSend = reinterpret_cast<SystemSend>(dlsym(RTLD_NEXT, "sendmmsg"));
    unsigned sendAtMost = 0;
    if (!answerFromScript(count, sendAtMost))
        return -1;
    return countFullBuffer(systemSend(fd, messages, sendAtMost, flags));
}

// A lone packet goes by send.
extern "C" ssize_t send(int fd, const void* data, size_t length, int flags) {
    using SystemSend = ssize_t (*)(int, const void*, size_t, int);
    static const auto systemSend = reinterpret_cast<SystemSend>(dlsym(RTLD_NEXT, "send"));
    lastLoneSendSocket = fd;
    unsigned sendAtMost = 0;
    if (!answerFromScript(1, sendAtMost))
        return -1;
    return countFullBuffer(systemSend(fd, data, length, flags));
}

namespace {

using tlv::comm::UdpSocket;
using tlv::test::UdpEcho;
namespace asio = boost::asio;
using udp = asio::ip::udp;

const std::vector<std::string> kBatch = {"first", "second", "third", "fourth", "fifth"};
// Sent alone after the batch: once it is back, everything of the batch that went is back too.
const std::string kEnd = "end";

struct BatchCase {
    const char* name;
    std::vector<ScriptedAnswer> answers;
    std::vector<std::string> echoed;
    // System calls before the batch's send returns.
    int calls;
    const char* loggedError;  // nullptr: none
    std::vector<std::string> batch = kBatch;
};

void PrintTo(const BatchCase& batchCase, std::ostream* out) {
    *out << batchCase.name;
}

class UdpBatchSendTest : public ::testing::TestWithParam<BatchCase> {
protected:
    void TearDown() override { script.clear(); }

    asio::io_context io;
    std::shared_ptr<tlv::netio::PacketPool> pool = std::make_shared<tlv::netio::PacketPool>(1792);
    UdpEcho echo{io, udp::endpoint(asio::ip::address_v4::loopback(), 0)};
    tlv::test::ElementRecorder received;
};

TEST_P(UdpBatchSendTest, SendsInOrderAndSkipsOnlyTheFailedPacket) {
    tlv::test::LogCapture log;
    UdpSocket socket(io, pool);
    received.attach(socket);
    socket.connectTo(echo.endpoint(), true);
    ASSERT_EQ(received.connected, 1);

    tlv::comm::PacketBatch batch;
    for (const std::string& text : GetParam().batch)
        batch.push_back(tlv::test::textPacket(*pool, text));
    script.assign(GetParam().answers.begin(), GetParam().answers.end());
    sendCalls = 0;
    socket.send(batch);
    EXPECT_EQ(sendCalls.load(), GetParam().calls);
    EXPECT_TRUE(script.empty());
    EXPECT_TRUE(batch.empty());

    // Packets still waiting for room leave before it.
    socket.send(tlv::test::textPacket(*pool, kEnd));
    ASSERT_TRUE(tlv::test::runUntil(io, [&] { return !received.packets.empty() && received.packets.back() == kEnd; }));
    std::vector<std::string> echoed = GetParam().echoed;
    echoed.push_back(kEnd);
    EXPECT_EQ(received.packets, echoed);
    EXPECT_EQ(pool->chunksInUse(), 0u);
    if (GetParam().loggedError)
        EXPECT_TRUE(log.contains(tlv::logging::ERROR, GetParam().loggedError));
    else
        EXPECT_FALSE(log.contains(tlv::logging::ERROR, "Got error in UDP transport send method"));
    socket.close();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UdpBatchSendTest,
    ::testing::Values(
        BatchCase{"OneSystemCall", {}, kBatch, 1, nullptr},
        BatchCase{"PartialSendsResumeWithTheRest", {{2, 0}, {1, 0}}, kBatch, 3, nullptr},
        BatchCase{"FailureInTheMiddleLosesOnlyThatPacket",
                  {{2, 0}, {0, EPERM}},
                  {"first", "second", "fourth", "fifth"},
                  3,
                  "Got error in UDP transport send method while sending: Operation not permitted"},
        BatchCase{"FailuresAtBothEnds",
                  {{0, ENOBUFS}, {3, 0}, {0, EPERM}},
                  {"second", "third", "fourth"},
                  3,
                  "Got error in UDP transport send method while sending: No buffer space available"},
        BatchCase{"FullSendBufferLeavesTheRestWaitingForRoom", {{1, 0}, {0, EAGAIN}}, kBatch, 2, nullptr},
        BatchCase{"InterruptedCallIsRepeated", {{0, EINTR}}, kBatch, 2, nullptr},
        BatchCase{"LonePacketOneSystemCall", {}, {"lone"}, 1, nullptr, {"lone"}},
        BatchCase{"LonePacketInterruptedIsRepeated", {{0, EINTR}}, {"lone"}, 2, nullptr, {"lone"}},
        BatchCase{"LonePacketFailureIsLoggedAndDropped",
                  {{0, EPERM}},
                  {},
                  1,
                  "Got error in UDP transport send method while sending: Operation not permitted",
                  {"lone"}},
        BatchCase{"LonePacketWaitsForRoom", {{0, EAGAIN}}, {"lone"}, 1, nullptr, {"lone"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UdpBatchSendAfterCloseTest, OnlyLogsAndReturnsEveryPacket) {
    tlv::test::LogCapture log;
    asio::io_context io;
    auto pool = std::make_shared<tlv::netio::PacketPool>(1792);
    UdpEcho echo(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    UdpSocket socket(io, pool);
    socket.connectTo(echo.endpoint(), true);
    socket.close();
    tlv::comm::PacketBatch batch{tlv::test::textPacket(*pool, "late"), tlv::test::textPacket(*pool, "later")};
    sendCalls = 0;
    socket.send(batch);
    EXPECT_EQ(sendCalls.load(), 0);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(pool->chunksInUse(), 0u);
    EXPECT_TRUE(log.contains(tlv::logging::WARN, "Trying to send packet on stopped UdpSocket"));
}

// The sender's own thread against a send buffer that really fills: a loopback hands a datagram
// on at once, so the one of a namespace of its own gets a slow queue, which holds datagrams
// against the sender's buffer until the buffer is full.
TEST(UdpFullSendBufferTest, PacketsFromAnotherThreadWaitForRoomAndLeaveInOrder) {
    constexpr std::uint32_t kPackets = 400;
    constexpr std::size_t kPacketSize = 1200;
    tlv::test::TwoHosts hosts;
    if (!hosts.create())
        GTEST_SKIP() << "network namespaces cannot be made here: " << hosts.reason();
    const QStringList slowQueue{QStringLiteral("netns"), QStringLiteral("exec"), hosts.name(0), QStringLiteral("tc"),
                                QStringLiteral("qdisc"), QStringLiteral("add"), QStringLiteral("dev"), QStringLiteral("lo"),
                                QStringLiteral("root"), QStringLiteral("tbf"), QStringLiteral("rate"), QStringLiteral("40mbit"),
                                QStringLiteral("burst"), QStringLiteral("1600"), QStringLiteral("latency"), QStringLiteral("2s")};
    if (QProcess::execute(QStringLiteral("ip"), slowQueue) != 0)
        GTEST_SKIP() << "no token bucket queue can be put on a loopback here";

    asio::io_context io;
    auto pool = std::make_shared<tlv::netio::PacketPool>(1792);
    std::optional<udp::socket> receiver;
    UdpSocket socket(io, pool);
    {
        tlv::test::InsideNamespace inside(hosts.descriptor(0));
        ASSERT_TRUE(inside.entered());
        receiver.emplace(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
        // Room for every packet: the receiver reads only once all were sent.
        const int receiveBuffer = 8 << 20;
        ASSERT_EQ(::setsockopt(receiver->native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer), 0);
        socket.connectTo(receiver->local_endpoint(), true);
    }
    std::vector<std::uint32_t> arrived;
    std::array<std::uint8_t, 2048> buffer{};
    std::function<void()> receiveNext = [&] {
        receiver->async_receive(asio::buffer(buffer), [&](const boost::system::error_code& error, std::size_t) {
            if (error)
                return;
            std::uint32_t index = 0;
            std::memcpy(&index, buffer.data(), sizeof index);
            arrived.push_back(index);
            receiveNext();
        });
    };
    receiveNext();

    std::uint32_t next = 0;
    auto sendNext = [&] {
        tlv::netio::NetworkPacket packet;
        if (!pool->allocate(kPacketSize, packet))
            return false;
        std::memcpy(packet.data, &next, sizeof next);
        ++next;
        socket.send(packet);
        return true;
    };
    // The system's default send buffer differs between machines (it held the whole burst on
    // some); one this small fills on every machine.
    ASSERT_TRUE(sendNext());
    const int sendBuffer = 32 << 10;
    ASSERT_EQ(::setsockopt(lastLoneSendSocket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
    fullBufferAnswers = 0;
    std::thread sender([&] {
        while (next < kPackets)
            if (!sendNext())
                return;
    });
    sender.join();
    ASSERT_EQ(next, kPackets) << "the pool ran out";
    EXPECT_GT(fullBufferAnswers.load(), 0) << "the send buffer never filled";
    ASSERT_TRUE(tlv::test::runUntil(io, [&] { return arrived.size() == kPackets; }))
        << arrived.size() << " of " << kPackets << " arrived";
    for (std::uint32_t index = 0; index < kPackets; ++index)
        ASSERT_EQ(arrived[index], index) << "out of order at " << index;
    EXPECT_EQ(pool->chunksInUse(), 0u);
    socket.close();
}

}  // namespace
