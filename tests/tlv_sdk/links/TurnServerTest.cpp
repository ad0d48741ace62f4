#include "tests/tlv_sdk/links/TurnServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Another program holds the UDP port coturn was to listen on, as a test running beside can.
TEST(TurnServerTest, ACoturnWhosePortIsTakenStartsOnAnother)
{
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 taken = ntohs(address.sin_port);

    TurnServer server;
    server.tryPortFirst(taken);
    EXPECT_TRUE(server.start()) << server.output().toStdString();
    EXPECT_NE(server.port(), taken);
    close(holder);
}

}  // namespace
