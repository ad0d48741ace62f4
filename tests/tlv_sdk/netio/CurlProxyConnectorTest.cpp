/*
 * Runs CurlProxyConnector against real proxy processes on loopback, with a TLS echo server as the
 * tunnel's far end. The fixture starts the echo server for each test; a test that needs a working
 * proxy calls startProxy() before settings(), which reads the port stored there. connectThrough()
 * turns the connector's callback into a plain return value. Results are 0 for success, 2013 for
 * rejected HTTP proxy credentials and 2014 for the other failures tried here. After a success the
 * connected socket is taken from the socket map, and after a failure the map must hold none.
 */
#include "tlv_sdk/src/common/netio/CurlProxyConnector.h"
#include "tlv_sdk/src/common/netio/StdSocketMapHelper.h"
#include "tlv_sdk/src/common/netio/TlsContext.h"

#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/netio/TestSettings.h"
#include "tests/tlv_sdk/netio/TlsClient.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <future>

namespace tlv::netio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Outcome {
    int result;
    // The map the callback handed back, kept so that a test can compare it with the one it passed
    // in.
    std::shared_ptr<SocketMapHelper> socketMap;
};

class CurlProxyConnectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so tests may rely on the
        // certificates and a running target.
        ASSERT_TRUE(directory.isValid());
        ASSERT_TRUE(authority.isValid());
        ASSERT_TRUE(target.start());
    }

    ::testing::AssertionResult startProxy(const std::string &type, const std::optional<ProxyCredentials> &required)
    {
        const ::testing::AssertionResult started = proxy.start(directory.path(), type, required);
        // Stored even when the start failed, so callers must assert on the returned result before
        // using settings().
        proxyPort = proxy.port();
        return started;
    }

    ProxySettings settings(const std::string &type, const ProxyCredentials &given = {}) const
    {
        return {type, "127.0.0.1", proxyPort, given.username.toStdString(), given.password.toStdString()};
    }

    // Blocks until the callback has run, with no limit of its own, so a test against a silent peer
    // passes short time-outs. The parameter proxy hides the fixture's member of the same name.
    Outcome connectThrough(const ProxySettings &proxy, std::shared_ptr<SocketMapHelper> socketMap,
                           const NetworkTimeouts &timeouts = {})
    {
        CurlProxyConnector connector(socketMap, timeouts);
        std::promise<Outcome> done;
        connector.connect("127.0.0.1", target.port(), proxy,
                          [&](int result, std::shared_ptr<SocketMapHelper> map) { done.set_value({result, map}); });
        Outcome outcome = done.get_future().get();
        // The callback refers to done on this stack frame, so the connector is joined before the
        // frame goes away.
        connector.join();
        return outcome;
    }

    // Declaration order matters: authority writes into directory and target takes its certificate
    // paths from authority. Destruction runs in reverse, so the directory is removed after the
    // objects that use its files.
    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("tunnel")};
    TlsEchoServer target{authority};
    ProxyUnderTest proxy;
    quint16 proxyPort = 0;
    boost::asio::io_context ioContext;
};

struct TunnelCase {
    const char *name;
    std::string type;
    // Without a value the proxy accepts anyone and the connector gets empty credentials; with one,
    // the same pair configures the proxy and is given to the connector.
    std::optional<ProxyCredentials> proxyRequires;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const TunnelCase &tunnel, std::ostream *out) { *out << tunnel.name; }

class CurlProxyTunnelTest : public CurlProxyConnectorTest, public ::testing::WithParamInterface<TunnelCase> {};

TEST_P(CurlProxyTunnelTest, KeptSocketCarriesATlsSession)
{
    const TunnelCase &tunnel = GetParam();
    ASSERT_TRUE(startProxy(tunnel.type, tunnel.proxyRequires));

    test::LogCapture log;
    auto socketMap = std::make_shared<StdSocketMapHelper>(ioContext);
    const Outcome outcome = connectThrough(settings(tunnel.type, tunnel.proxyRequires.value_or(ProxyCredentials{})), socketMap);
    // Fatal, because the steps below need the connected socket; the captured log explains a
    // failure.
    ASSERT_EQ(outcome.result, 0) << log.text();
    EXPECT_EQ(outcome.socketMap, socketMap);
    EXPECT_TRUE(log.contains(logging::NOTE, tunnel.proxyRequires ? "Trying Basic and Digest proxy auth"
                                                                    : "Trying GSS_NEGOTIATE auth"));
    EXPECT_EQ(log.text().find(kProxyUser.password.toStdString()), std::string::npos) << "no password in the log";

    // join() has closed the mapped sockets; the kept one lives on and carries TLS to the target.
    std::optional<boost::asio::ip::tcp::socket> socket = socketMap->takeConnectedSocket();
    ASSERT_TRUE(socket.has_value());
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    setupTlsContext(readTextFile(authority.caCertificatePath()), context);
    // The target sends each line back reversed, so "dellennut" shows that the bytes went through
    // the proxy to the echo server and back.
    EXPECT_EQ(exchangeLineOverTls(*socket, context, "localhost", "tunnelled"), "dellennut");
}

INSTANTIATE_TEST_SUITE_P(Proxies, CurlProxyTunnelTest,
                         ::testing::Values(TunnelCase{"HttpOpen", "https", std::nullopt},
                                           TunnelCase{"HttpBasic", "https", kProxyUser},
                                           TunnelCase{"SocksOpen", "socks", std::nullopt},
                                           TunnelCase{"SocksUser", "socks", kProxyUser}),
                         [](const ::testing::TestParamInfo<TunnelCase> &info) { return std::string(info.param.name); });

TEST_F(CurlProxyConnectorTest, RejectedCredentialsGiveProxyAuthenticationFailure)
{
    ASSERT_TRUE(startProxy("https", kProxyUser));
    auto socketMap = std::make_shared<StdSocketMapHelper>(ioContext);

    {
        test::LogCapture log;
        EXPECT_EQ(connectThrough(settings("https", kWrongPassword), socketMap).result, 2013);
        // With credentials there is a single attempt: the fallback from Negotiate to NTLM belongs
        // to the case without them.
        EXPECT_EQ(log.count(logging::NOTE, "Trying Basic and Digest proxy auth"), 1);
        EXPECT_FALSE(log.contains(logging::NOTE, "GSS_NEGOTIATE failed, trying NTLM auth"));
        EXPECT_TRUE(log.contains(logging::ERROR, "Exception in proxy connection: Proxy authentication failed"));
        EXPECT_EQ(log.text().find(kWrongPassword.password.toStdString()), std::string::npos);
    }
    {
        // Without credentials: Negotiate (no Kerberos ticket here, the proxy answers 407), then
        // NTLM; each attempt fails on authentication and NTLM's result counts.
        test::LogCapture log;
        EXPECT_EQ(connectThrough(settings("https"), socketMap).result, 2013);
        EXPECT_TRUE(log.contains(logging::NOTE, "Trying GSS_NEGOTIATE auth"));
        EXPECT_TRUE(log.contains(logging::NOTE, "GSS_NEGOTIATE failed, trying NTLM auth"));
        EXPECT_EQ(log.count(logging::ERROR, "Exception in proxy connection: Proxy authentication failed"), 2);
    }
    // Both failed calls shared this map, so one check covers them.
    EXPECT_FALSE(socketMap->takeConnectedSocket().has_value());
}

TEST_F(CurlProxyConnectorTest, OtherFailuresGiveProxyConnectFailure)
{
    ASSERT_TRUE(startProxy("https", std::nullopt));
    // The failing proxy type and the failing target still point at a live proxy, which leaves one
    // cause of failure per case.
    const quint16 workingProxy = proxyPort;
    const struct {
        const char *name;
        ProxySettings proxy;
    } cases[] = {
        {"refused", {"https", "127.0.0.1", freeLoopbackPort(), "", ""}},
        {"unknown type", {"ftp", "127.0.0.1", workingProxy, "", ""}},
        {"target refused", {"https", "127.0.0.1", workingProxy, "", ""}},
    };
    for (const auto &entry : cases) {
        auto socketMap = std::make_shared<StdSocketMapHelper>(ioContext);
        // connectThrough() always dials the echo server, so this loop drives the connector itself
        // to be able to choose the target port.
        CurlProxyConnector connector(socketMap);
        std::promise<int> done;
        // Only "target refused" aims at a port with no listener. The other cases keep the running
        // target, so their failure must come from the proxy side.
        const std::uint16_t targetPort = std::string(entry.name) == "target refused" ? freeLoopbackPort() : target.port();
        connector.connect("127.0.0.1", targetPort, entry.proxy,
                          [&](int result, std::shared_ptr<SocketMapHelper>) { done.set_value(result); });
        EXPECT_EQ(done.get_future().get(), 2014) << entry.name;
        connector.join();
        EXPECT_FALSE(socketMap->takeConnectedSocket().has_value()) << entry.name;
    }
}

TEST_F(CurlProxyConnectorTest, SocksWithWrongPasswordFails)
{
    ASSERT_TRUE(startProxy("socks", kProxyUser));
    auto socketMap = std::make_shared<StdSocketMapHelper>(ioContext);
    // A wrong SOCKS password counts as a general connect failure, 2014, whereas the HTTP proxy's
    // refusal above gives 2013.
    EXPECT_EQ(connectThrough(settings("socks", kWrongPassword), socketMap).result, 2014);
    EXPECT_FALSE(socketMap->takeConnectedSocket().has_value());
}

TEST_F(CurlProxyConnectorTest, SilentProxyFailsWithinTheTimeouts)
{
    // Stands in for the proxy: the TCP connection completes, but the request for a tunnel gets no
    // answer. No credentials are given, hence the two attempts, Negotiate and then NTLM.
    SilentServer silent;
    const auto started = Clock::now();
    const Outcome outcome = connectThrough({"https", "127.0.0.1", silent.port(), "", ""},
                                           std::make_shared<StdSocketMapHelper>(ioContext), kSilentPeerTimeouts);
    EXPECT_EQ(outcome.result, 2014);
    EXPECT_LT(Clock::now() - started, NetworkTimeouts{}.connect) << "two attempts, each within the short connect time-out";
}

TEST_F(CurlProxyConnectorTest, JoinCancelsWithoutCompletion)
{
    SilentServer silent;
    // Declared outside the inner block so that it outlives the connector, whose callback holds a
    // reference to it. It is read only after join() and the connector's destruction.
    bool completed = false;
    {
        CurlProxyConnector connector(std::make_shared<StdSocketMapHelper>(ioContext));  // long default time-outs
        test::LogCapture log;
        connector.connect("127.0.0.1", target.port(), {"https", "127.0.0.1", silent.port(), "", ""},
                          [&](int, std::shared_ptr<SocketMapHelper>) { completed = true; });
        const auto started = Clock::now();
        connector.join();
        // Waiting for the attempt would last the default connect time-out.
        EXPECT_LT(Clock::now() - started, NetworkTimeouts{}.connect);
        // A cancelled attempt must not be taken for a failed one, which would start the NTLM
        // fallback.
        EXPECT_FALSE(log.contains(logging::NOTE, "GSS_NEGOTIATE failed, trying NTLM auth"));
    }
    EXPECT_FALSE(completed);
}

TEST_F(CurlProxyConnectorTest, ProbeWithoutSocketMapSucceeds)
{
    ASSERT_TRUE(startProxy("https", kProxyUser));
    // A null map asks only whether the proxy lets a tunnel through: success is still reported and
    // the callback gets the null map back.
    const Outcome outcome = connectThrough(settings("https", kProxyUser), nullptr);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.socketMap, nullptr);
}

}  // namespace
}  // namespace tlv::netio
