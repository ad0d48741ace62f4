#include "tlv_sdk/src/client/core/comm/TransportKeepAlive.h"

#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace tlv::comm {
namespace {

using namespace std::chrono_literals;

// The production schedule (10 s, 5 s, 4 missed) shrunk to milliseconds.
const KeepAliveSchedule kSchedule{20ms, 10ms, 4};

class TransportKeepAliveTest : public ::testing::Test {
protected:
    TransportKeepAliveTest()
    {
        keepAlive.setHooks(
            [this]() {
                ++checks;
                if (checks == dataAfterCheck)
                    boost::asio::post(ioContext, [this]() { keepAlive.dataReceived(); });
                if (checks == stopAfterCheck)
                    ioContext.stop();
            },
            [this]() {
                ++expiries;
                ioContext.stop();
            });
        keepAlive.setStatusObserver([this](int silent, int, const std::string &text) {
            notices.push_back(std::to_string(silent) + " " + text);
        });
    }

    boost::asio::io_context ioContext;
    TransportKeepAlive keepAlive{ioContext, kSchedule};
    int checks = 0;
    int expiries = 0;
    int dataAfterCheck = -1;
    int stopAfterCheck = -1;
    std::vector<std::string> notices;
};

TEST_F(TransportKeepAliveTest, SilenceGivesFiveChecksThenExpiry)
{
    test::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    keepAlive.start();
    ioContext.run();
    EXPECT_EQ(checks, 5);
    EXPECT_EQ(expiries, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 20ms + 5 * 10ms);
    EXPECT_TRUE(log.contains(logging::ERROR, "Connection expired after 5 keepalives sent")) << log.text();
    EXPECT_EQ(notices, std::vector<std::string>{"1 Can't get any data from streamer or peer"});
    // Nothing more happens after the expiry: the timer is idle.
    ioContext.restart();
    EXPECT_EQ(ioContext.run_for(100ms), 0u);
    EXPECT_EQ(checks, 5);
}

struct DataCase {
    const char *name;
    int dataAfterCheck;
    std::vector<std::string> notices;
};

void PrintTo(const DataCase &data, std::ostream *out) { *out << data.name; }

class KeepAliveDataTest : public TransportKeepAliveTest, public ::testing::WithParamInterface<DataCase> {};

TEST_P(KeepAliveDataTest, DataRestartsTheCycle)
{
    dataAfterCheck = GetParam().dataAfterCheck;
    keepAlive.start();
    ioContext.run();
    // The cycle restarted: five further checks before the expiry.
    EXPECT_EQ(checks, dataAfterCheck + 5);
    EXPECT_EQ(expiries, 1);
    std::vector<std::string> expected{"1 Can't get any data from streamer or peer"};
    expected.insert(expected.end(), GetParam().notices.begin(), GetParam().notices.end());
    expected.push_back("1 Can't get any data from streamer or peer");
    if (dataAfterCheck < 2)
        expected.erase(expected.begin());
    EXPECT_EQ(notices, expected);
}

INSTANTIATE_TEST_SUITE_P(Moments, KeepAliveDataTest,
                         ::testing::Values(DataCase{"AfterFirstCheck", 1, {}},
                                           DataCase{"AfterThirdCheck", 3, {"0 connection restored"}}),
                         [](const ::testing::TestParamInfo<DataCase> &info) { return std::string(info.param.name); });

TEST_F(TransportKeepAliveTest, StopEndsTheWatch)
{
    stopAfterCheck = 1;
    keepAlive.start();
    ioContext.run();
    keepAlive.stop();
    ioContext.restart();
    EXPECT_EQ(ioContext.run_for(100ms), 1u);  // the cancelled wait, which does nothing
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(expiries, 0);
}

}  // namespace
}  // namespace tlv::comm
