// A batch through UdpSocket against a real echo peer on loopback. The system's answers that
// loopback never gives (a partial send, a failure in the middle, a full send buffer) are
// scripted in front of the real sendmmsg, which this test binary puts in place of the C
// library's for the socket's code.
#include "tlv_sdk/src/client/core/comm/links/UdpSocket.h"
#include "tests/tlv_sdk/links/ElementRecorder.h"
#include "tests/tlv_sdk/links/IoLoop.h"
#include "tests/tlv_sdk/links/UdpEcho.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

namespace {

// One scripted answer: an error for the whole call, or the real call on at most `sendAtMost`
// of the messages.
struct ScriptedAnswer {
    unsigned sendAtMost = 0;
    int error = 0;
};

std::deque<ScriptedAnswer> script;
int sendCalls = 0;

}  // namespace

extern "C" int sendmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags) {
    using SystemSend = int (*)(int, struct mmsghdr*, unsigned int, int);
    static const auto systemSend = reinterpret_cast<SystemSend>(dlsym(RTLD_NEXT, "sendmmsg"));
    ++sendCalls;
    if (script.empty())
        return systemSend(fd, messages, count, flags);
    const ScriptedAnswer answer = script.front();
    script.pop_front();
    if (answer.error != 0) {
        errno = answer.error;
        return -1;
    }
    return systemSend(fd, messages, std::min(count, answer.sendAtMost), flags);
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
    int calls;
    const char* loggedError;  // nullptr: none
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
    for (const std::string& text : kBatch)
        batch.push_back(tlv::test::textPacket(*pool, text));
    script.assign(GetParam().answers.begin(), GetParam().answers.end());
    sendCalls = 0;
    socket.send(batch);
    EXPECT_EQ(sendCalls, GetParam().calls);
    EXPECT_TRUE(script.empty());
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(pool->chunksInUse(), 0u);

    socket.send(tlv::test::textPacket(*pool, kEnd));
    ASSERT_TRUE(tlv::test::runUntil(io, [&] { return !received.packets.empty() && received.packets.back() == kEnd; }));
    std::vector<std::string> echoed = GetParam().echoed;
    echoed.push_back(kEnd);
    EXPECT_EQ(received.packets, echoed);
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
        BatchCase{"FullSendBufferWaitsForRoom", {{1, 0}, {0, EAGAIN}}, kBatch, 3, nullptr},
        BatchCase{"InterruptedCallIsRepeated", {{0, EINTR}}, kBatch, 2, nullptr}),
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
    EXPECT_EQ(sendCalls, 0);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(pool->chunksInUse(), 0u);
    EXPECT_TRUE(log.contains(tlv::logging::WARN, "Trying to send packet on stopped UdpSocket"));
}

}  // namespace
