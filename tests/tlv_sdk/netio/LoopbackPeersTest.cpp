#include "tests/tlv_sdk/netio/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

namespace {

class ProxyPortTest : public ::testing::TestWithParam<std::string> {};

// Another program took the port the proxy was to listen on, as a test running beside can.
TEST_P(ProxyPortTest, AProxyWhosePortIsTakenStartsOnAnother)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    SilentServer taken;
    ASSERT_NE(taken.port(), 0);

    ProxyUnderTest proxy;
    ASSERT_TRUE(proxy.start(directory.path(), GetParam(), std::nullopt, taken.port()));
    EXPECT_NE(proxy.port(), 0);
    EXPECT_NE(proxy.port(), taken.port());
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyPortTest, ::testing::Values("https", "socks"),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

}  // namespace
