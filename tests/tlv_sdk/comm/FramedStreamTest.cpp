/*
 * Runs a TLS stream against the local media service and checks how it cuts incoming bytes into
 * packets, limits its send queue and reports the end of a connection. The parameterised suite has
 * the service send raw bytes and waits for a delivered packet or a close; the other tests cover
 * queueing, a peer close, a throwing handler and a local close. The stream's I/O advances only
 * inside the fixture's connect, runUntil and runReady, so whatever a test queues between those
 * calls stays pending until the next one.
 */
#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tlv::comm {
namespace {

using namespace std::chrono_literals;

// The text goes into the JSON without escaping, so it must hold plain hex digits; a quote or
// backslash would break the command.
QString rawCommand(const std::string &hex)
{
    return QStringLiteral("{\"op\": \"raw\", \"hex\": \"%1\"}").arg(QString::fromStdString(hex));
}

// Gives two lowercase hex digits per byte: "GET" becomes 474554.
std::string hexOf(const std::string &text)
{
    return QByteArray::fromStdString(text).toHex().toStdString();
}

struct FramingCase {
    const char *name;
    bool mediaChannel;
    std::string hex;            // what the server sends
    int deliveredLength;        // -1: nothing is delivered, the connection ends
    const char *expectedError;  // log line of that severity, or none
    // Read only when expectedError is set; the other cases just fill it in.
    logging::SeverityLevel severity;
};

// GoogleTest finds this overload by argument-dependent lookup and names the case in failure
// messages, instead of dumping the bytes of the struct.
void PrintTo(const FramingCase &framing, std::ostream *out) { *out << framing.name; }

class FramingTest : public LoopbackLinkTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(FramingTest, ReadsByItsFraming)
{
    const FramingCase &framing = GetParam();
    auto stream = makeStream(framing.mediaChannel);
    ASSERT_EQ(connect(stream, "localhost", service.port()), 0) << connectMessage;

    // Created after the connect, so that log lines from the handshake do not count against the
    // case.
    test::LogCapture log;
    ASSERT_EQ(service.command(rawCommand(framing.hex)), 1);
    if (framing.deliveredLength >= 0) {
        // An empty packet still adds a zero-length element to received, so this wait also works
        // when the expected length is 0.
        ASSERT_TRUE(runUntil([&]() { return !received.empty(); }));
        EXPECT_EQ(received.front().size(), static_cast<std::size_t>(framing.deliveredLength));
        EXPECT_EQ(closedNotifications, 0);
    } else {
        ASSERT_TRUE(runUntil([&]() { return closedNotifications > 0; }));
        EXPECT_TRUE(received.empty());
    }
    // A case without an expected text demands that neither an error nor a warning was logged, even
    // when the connection ended, as with HttpRequest.
    if (framing.expectedError)
        EXPECT_TRUE(log.contains(framing.severity, framing.expectedError)) << log.text();
    else
        EXPECT_FALSE(log.contains(logging::ERROR, "") || log.contains(logging::WARN, "")) << log.text();
    stream->close();
}

// Two hex digits make one byte, hence twice the length in characters. The bodies sit on either
// side of the limit: 4092 bytes are delivered, 4093 end the connection.
const std::string k4092Body(4092 * 2, 'a');
const std::string k4093Body(4093 * 2, 'a');

// Outside the media channel a packet starts with a four-byte big-endian length that is not
// delivered: 00000ffc announces 4092 bytes. The HTTP request is read the same way, so "GET "
// becomes the length 0x47455420, far above the limit. In the media channel the header is delivered
// too: ChannelData gives 4 + 8 = 12 bytes, and the STUN message of length 0 gives its 4 leading
// bytes plus 16 more, 20 in all.
INSTANTIATE_TEST_SUITE_P(
    Framings, FramingTest,
    ::testing::Values(
        FramingCase{"EmptyPacket", false, "00000000", 0, nullptr, logging::ERROR},
        FramingCase{"LargestPacket", false, "00000ffc" + k4092Body, 4092, nullptr, logging::ERROR},
        FramingCase{"OversizedPacket", false, "00000ffd" + k4093Body, -1, "Incorrect size of next packet: 4093",
                    logging::ERROR},
        FramingCase{"HttpRequest", false, hexOf("GET / HTTP/1.1\r\n\r\n"), -1, nullptr, logging::ERROR},
        // ChannelData of 5 bytes is padded to 8; STUN's length leaves out its 20-byte header.
        FramingCase{"ChannelData", true, "40000005" + std::string(16, 'b'), 12, nullptr, logging::ERROR},
        FramingCase{"Stun", true, "00010000" + std::string(32, 'c'), 20, nullptr, logging::ERROR},
        FramingCase{"UnknownMediaMessage", true, "80000000", -1, "Unknown message type in media channel",
                    logging::WARN}),
    [](const ::testing::TestParamInfo<FramingCase> &info) { return std::string(info.param.name); });

using FramedStreamTest = LoopbackLinkTest;

TEST_F(FramedStreamTest, BackPressureCutsTheQueueAndReportsTheDrops)
{
    // A report period of 100 ms keeps the waits below short; the fixture's default is 3 seconds.
    auto stream = makeStream(false, 100ms);
    ASSERT_EQ(connect(stream, "localhost", service.port()), 0) << connectMessage;

    test::LogCapture log;
    // All sends are queued before the I/O runs, so the first write is still outstanding when
    // the 72nd packet arrives with 71 waiting: 70 are dropped.
    for (int i = 0; i < 72; ++i) {
        netio::NetworkPacket packet;
        ASSERT_TRUE(pool->allocate(1000, packet));
        stream->send(packet);
    }
    ASSERT_TRUE(runUntil([&]() { return log.contains(logging::WARN, "70 packets dropped on TLS uplink connection"); }))
        << log.text();
    // Nothing more was dropped: the next reports stay silent.
    const auto quiet = std::chrono::steady_clock::now() + 350ms;
    // The result does not matter: the loop keeps the stream's timers running, which a plain sleep
    // would not. 350 ms leave room for three more report periods.
    runUntil([&]() { return std::chrono::steady_clock::now() > quiet; });
    EXPECT_EQ(log.count(logging::WARN, "70 packets dropped"), 1) << log.text();
    EXPECT_EQ(log.count(logging::WARN, ""), 1) << log.text();
    stream->close();
}

TEST_F(FramedStreamTest, PeerCloseGivesOneNotificationWithoutError)
{
    auto stream = makeStream(false);
    ASSERT_EQ(connect(stream, "localhost", service.port()), 0) << connectMessage;
    test::LogCapture log;
    ASSERT_EQ(service.command(QStringLiteral("{\"op\": \"drop\"}")), 1);
    ASSERT_TRUE(runUntil([&]() { return closedNotifications > 0; }));
    // Runs handlers that are already queued, so that a second notification would be counted before
    // the check.
    runReady();
    EXPECT_EQ(closedNotifications, 1);
    EXPECT_FALSE(log.contains(logging::ERROR, "")) << log.text();
    stream->close();
}

TEST_F(FramedStreamTest, ThrowingHandlerEndsOnceAndLaterPacketsAreDropped)
{
    auto stream = makeStream(false);
    int calls = 0;
    // Replaces the recording handler from makeStream, so received stays empty here and calls does
    // the counting.
    stream->setDataHandler([&](const std::uint8_t *, std::uint32_t) {
        ++calls;
        throw std::runtime_error("handler broke");
    });
    ASSERT_EQ(connect(stream, "localhost", service.port()), 0) << connectMessage;
    test::LogCapture log;
    ASSERT_EQ(service.command(rawCommand("00000000")), 1);
    ASSERT_TRUE(runUntil([&]() { return closedNotifications > 0; }));
    // Reading goes on: a later packet is read and discarded.
    ASSERT_EQ(service.command(rawCommand("00000000")), 1);
    // The drop is a second reason to report a close, after the exception. closedNotifications must
    // still be 1 once both have been handled.
    ASSERT_EQ(service.command(QStringLiteral("{\"op\": \"drop\"}")), 1);
    // There is no event to wait for when nothing should happen, so the I/O runs for a fixed time
    // before the counts are checked.
    const auto settle = std::chrono::steady_clock::now() + 300ms;
    runUntil([&]() { return std::chrono::steady_clock::now() > settle; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(closedNotifications, 1);
    EXPECT_EQ(log.count(logging::ERROR, "Got exception in onData handler: handler broke"), 1) << log.text();
    stream->close();
}

TEST_F(FramedStreamTest, LocalCloseNeverNotifiesAndRepeatsHarmlessly)
{
    auto stream = makeStream(false);
    ASSERT_EQ(connect(stream, "localhost", service.port()), 0) << connectMessage;
    stream->close();
    stream->close();
    netio::NetworkPacket packet;
    ASSERT_TRUE(pool->allocate(10, packet));
    stream->send(packet);  // goes back to the pool
    // Runs what the two closes and the late send left queued, so that a delayed notification would
    // show in the count.
    runReady();
    EXPECT_EQ(closedNotifications, 0);
}

}  // namespace
}  // namespace tlv::comm
