#include "tlv_sdk/src/common/netio/QoSInternal.h"
#include "tlv_sdk/src/common/netio/TcpNoDelay.h"

#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tlv::netio {
namespace {

// A socket closed when the test ends.
struct ScopedSocket {
    explicit ScopedSocket(int fd) : fd(fd) {}
    ~ScopedSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

sockaddr_storage destination(int family, const char *address)
{
    sockaddr_storage storage{};
    if (family == AF_INET) {
        auto &in = reinterpret_cast<sockaddr_in &>(storage);
        in.sin_family = AF_INET;
        in.sin_port = htons(9);
        inet_pton(AF_INET, address, &in.sin_addr);
    } else {
        auto &in6 = reinterpret_cast<sockaddr_in6 &>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(9);
        inet_pton(AF_INET6, address, &in6.sin6_addr);
    }
    return storage;
}

int readOption(int fd, int level, int option)
{
    int value = -1;
    socklen_t length = sizeof(value);
    getsockopt(fd, level, option, &value, &length);
    return value;
}

TEST(QoSInternal, MarksUdpSocketsWithTheClassDscp)
{
    // The traffic class byte carries the DSCP in its upper six bits: EF 46 -> 184, AF41 34 -> 136.
    const struct {
        MediaTrafficClass trafficClass;
        int socketFamily;
        int destinationFamily;
        const char *destinationAddress;
        int level;
        int option;
        int expected;
    } cases[] = {
        {MediaTrafficClass::Audio, AF_INET, AF_INET, "127.0.0.1", IPPROTO_IP, IP_TOS, 184},
        {MediaTrafficClass::Video, AF_INET, AF_INET, "127.0.0.1", IPPROTO_IP, IP_TOS, 136},
        {MediaTrafficClass::Audio, AF_INET6, AF_INET6, "::1", IPPROTO_IPV6, IPV6_TCLASS, 184},
        {MediaTrafficClass::Video, AF_INET6, AF_INET6, "::1", IPPROTO_IPV6, IPV6_TCLASS, 136},
        {MediaTrafficClass::Video, AF_INET6, AF_INET6, "::ffff:127.0.0.1", IPPROTO_IP, IP_TOS, 136},
    };
    for (const auto &entry : cases) {
        ScopedSocket socket(::socket(entry.socketFamily, SOCK_DGRAM, 0));
        ASSERT_GE(socket.fd, 0);
        const sockaddr_storage target = destination(entry.destinationFamily, entry.destinationAddress);
        auto qos = QoSInternal::create(entry.trafficClass);
        EXPECT_TRUE(qos->addSocket(socket.fd, reinterpret_cast<const sockaddr &>(target))) << entry.destinationAddress;
        EXPECT_EQ(readOption(socket.fd, entry.level, entry.option), entry.expected) << entry.destinationAddress;
    }
}

TEST(QoSInternal, RefusedSocketStaysUnmarkedAndIsReported)
{
    test::LogCapture log;
    const sockaddr_storage target = destination(AF_INET, "127.0.0.1");
    EXPECT_FALSE(QoSInternal::create(MediaTrafficClass::Audio)->addSocket(-1, reinterpret_cast<const sockaddr &>(target)));
    EXPECT_TRUE(log.contains(logging::ERROR, "Failed to set DSCP 46 on socket: "));
}

TEST(TcpNoDelay, TurnsNagleOff)
{
    ScopedSocket socket(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(readOption(socket.fd, IPPROTO_TCP, TCP_NODELAY), 0);
    setTcpNoDelay(socket.fd);
    EXPECT_NE(readOption(socket.fd, IPPROTO_TCP, TCP_NODELAY), 0);
}

TEST(TcpNoDelay, ClosedSocketIsLoggedNotRaised)
{
    test::LogCapture log;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::close(fd);
    EXPECT_NO_THROW(setTcpNoDelay(fd));
    EXPECT_TRUE(log.contains(logging::ERROR, "Failed to disable Nagle's algorithm for the TCP socket"));
}

}  // namespace
}  // namespace tlv::netio
