/*
 * Checks the HTTP client behind HttpHelpers against local HTTPS stubs, real proxies and a server
 * that never answers. trustingHelpers() builds a client that accepts the fixture's test authority,
 * and the stub records what arrives, so tests can compare both ends of a request. get() returns
 * its response directly, while post() reports through a callback that the tests turn into a
 * future. A response code of 0 stands for a request that failed without a usable answer; otherwise
 * the code is the server's HTTP status. Tests that expect 0 mostly read the captured log as well,
 * to tell the causes apart.
 */
#include "tlv_sdk/src/common/netio/HttpHelpers.h"
#include "tlv_sdk/src/common/netio/CurlCall.h"

#include "tests/support/HttpsStub.h"
#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/netio/TestSettings.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <future>

namespace tlv::netio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HttpHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        ASSERT_TRUE(authority.isValid());
    }

    // Without this authority the stub's certificate is refused and each request ends with code 0,
    // as UntrustedCertificateGivesCodeZero shows.
    std::unique_ptr<HttpHelpers> trustingHelpers(const NetworkTimeouts &timeouts = {})
    {
        auto helpers = HttpHelpers::create();
        helpers->setCaBundlePath(authority.caCertificatePath().toStdString());
        helpers->setTimeouts(timeouts);
        return helpers;
    }

    static std::string urlOf(const HttpsStub &stub, const std::string &path)
    {
        return "https://" + stub.hostAndPort().toStdString() + path;
    }

    // The directory comes first because the authority writes its files there, and so it is also
    // destroyed last.
    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("http")};
};

TEST_F(HttpHelpersTest, GetReturnsStatusAndBody)
{
    const struct {
        int status;
        QByteArray body;
    } cases[] = {{200, "resolved"}, {404, "missing"}};
    for (const auto &entry : cases) {
        // Each stub gets a path of its own, "200" or "404", inside the shared directory.
        HttpsStub stub(authority, directory.filePath(QString::number(entry.status)), {entry.status, entry.body});
        ASSERT_TRUE(stub.start());
        const HttpResponse response = trustingHelpers()->get(urlOf(stub, "/streamer?scope=a%20b"));
        // A 404 is a completed exchange: its status and body reach the caller just as those of a
        // 200 do.
        EXPECT_EQ(response.code, entry.status);
        EXPECT_EQ(response.body, entry.body.toStdString());
        ASSERT_EQ(stub.requests().size(), 1);
        EXPECT_EQ(stub.requests().first().method, QStringLiteral("GET"));
        // The escape must arrive as written, neither decoded to a space nor escaped again to
        // "%2520".
        EXPECT_EQ(stub.requests().first().path, QStringLiteral("/streamer?scope=a%20b"));
    }
}

TEST_F(HttpHelpersTest, PostSendsRawBytesAsOctetStream)
{
    HttpsStub stub(authority, directory.filePath(QStringLiteral("post")), {200, "stored"});
    ASSERT_TRUE(stub.start());
    // The explicit length keeps both zero bytes. Code that treated the body as a C string would
    // send only "ev", and Content-Length would be 2 instead of 6.
    const std::string body("ev\0nt\0", 6);

    auto helpers = trustingHelpers();
    std::promise<HttpResponse> done;
    helpers->post(urlOf(stub, "/events"), body, [&](const HttpResponse &response) { done.set_value(response); });
    const HttpResponse response = done.get_future().get();

    EXPECT_EQ(response.code, 200);
    EXPECT_EQ(response.body, "stored");
    ASSERT_EQ(stub.requests().size(), 1);
    const RecordedRequest request = stub.requests().first();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(request.header("Content-Length"), QByteArray("6"));
    EXPECT_EQ(request.body.toStdString(), body);

    // The same object then fetches with a plain GET.
    EXPECT_EQ(helpers->get(urlOf(stub, "/after")).code, 200);
    ASSERT_EQ(stub.requests().size(), 2);
    EXPECT_EQ(stub.requests().at(1).method, QStringLiteral("GET"));
    // Reusing the object must not carry the POST's method or headers over into the GET.
    EXPECT_TRUE(stub.requests().at(1).header("Content-Type").isEmpty());
}

// The server decides how much it sends: a body beyond the limit fails the request, GET or POST.
TEST_F(HttpHelpersTest, ABodyBeyondTheLimitFailsTheRequest)
{
    const QByteArray body(64 * 1024, 'x');
    HttpsStub stub(authority, directory.filePath(QStringLiteral("large")), {200, body});
    ASSERT_TRUE(stub.start());
    const struct {
        std::size_t limit;
        int code;
    } cases[] = {{std::size_t(body.size()), 200}, {std::size_t(body.size()) - 1, 0}};
    // The limit is inclusive: a body of 65536 bytes passes a limit of 65536 and fails one of
    // 65535. The failure gives code 0 although the server answered 200.
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.limit);
        test::LogCapture log;
        auto helpers = trustingHelpers();
        helpers->setMaxResponseBytes(entry.limit);
        EXPECT_EQ(helpers->get(urlOf(stub, "/get")).code, entry.code);
        std::promise<HttpResponse> done;
        helpers->post(urlOf(stub, "/post"), "e", [&](const HttpResponse &response) { done.set_value(response); });
        EXPECT_EQ(done.get_future().get().code, entry.code);
        // The failing case logs the warning twice, once for the GET and once for the POST.
        EXPECT_EQ(log.count(logging::WARN, "HTTP response body longer than " + std::to_string(entry.limit)),
                  entry.code == 0 ? 2 : 0);
    }
}

TEST_F(HttpHelpersTest, UntrustedCertificateGivesCodeZero)
{
    HttpsStub stub(authority, directory.filePath(QStringLiteral("untrusted")));
    ASSERT_TRUE(stub.start());
    TestCa otherAuthority(directory.path(), QStringLiteral("other"));
    ASSERT_TRUE(otherAuthority.isValid());

    // Neither round configures the authority that signed the stub's certificate.
    for (const QString &bundle : {QString(), otherAuthority.caCertificatePath()}) {
        test::LogCapture log;
        auto helpers = HttpHelpers::create();
        helpers->setCaBundlePath(bundle.toStdString());
        const HttpResponse response = helpers->get(urlOf(stub, "/"));
        EXPECT_EQ(response.code, 0);
        EXPECT_TRUE(log.contains(logging::NOTE, "Setting CA bundle path to " + bundle.toStdString()));
        // 60 is curl's code for a peer certificate that could not be verified; checking it rules
        // out another cause of the zero.
        EXPECT_TRUE(log.contains(logging::WARN, "curl returned error code 60")) << log.text();
    }
    // Verification fails during the TLS handshake, before any HTTP request is sent, so the stub
    // has nothing to record.
    EXPECT_TRUE(stub.requests().isEmpty());
}

TEST_F(HttpHelpersTest, ConfiguredAuthorityIsAddedToTheSystemOnes)
{
    TestCa otherAuthority(directory.path(), QStringLiteral("other"));
    ASSERT_TRUE(otherAuthority.isValid());
    const std::string system = otherAuthority.caCertificatePath().toStdString();
    const std::string extra = authority.caCertificatePath().toStdString();

    // The newline between the two keeps the END line of one PEM file apart from the BEGIN line of
    // the next, even if the first file does not end in a newline.
    EXPECT_EQ(curl::combinedAuthorities(system, extra),
              readTextFile(otherAuthority.caCertificatePath()) + "\n" + readTextFile(authority.caCertificatePath()));
    test::LogCapture log;
    // An unreadable extra bundle is logged and skipped. The result is then the system file alone,
    // without the joining newline.
    EXPECT_EQ(curl::combinedAuthorities(system, extra + ".missing"), readTextFile(otherAuthority.caCertificatePath()));
    EXPECT_TRUE(log.contains(logging::ERROR, "Failed to read the CA bundle " + extra + ".missing"));
    EXPECT_FALSE(curl::systemCaBundlePath().empty());
}

TEST_F(HttpHelpersTest, UnreachableServerGivesCodeZero)
{
    test::LogCapture log;
    const HttpResponse response =
        trustingHelpers()->get("https://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/");
    EXPECT_EQ(response.code, 0);
    EXPECT_TRUE(response.body.empty());
    EXPECT_TRUE(log.contains(logging::WARN, "curl returned error code 7"));
    EXPECT_TRUE(log.contains(logging::WARN, "curl error string: "));
}

TEST_F(HttpHelpersTest, SilentServerFailsWithinTheTimeouts)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    // TLS waits in the handshake (connect time-out), plain HTTP for the answer (low-speed time-out).
    for (const std::string scheme : {"https", "http"}) {
        const auto started = Clock::now();
        const HttpResponse response =
            trustingHelpers(kSilentPeerTimeouts)->get(scheme + "://127.0.0.1:" + std::to_string(silent.port()) + "/");
        EXPECT_EQ(response.code, 0) << scheme;
        // Without the short time-outs the wait would last the default connect time-out at least;
        // anything shorter, however slow a busy machine is, shows they were applied.
        EXPECT_LT(Clock::now() - started, NetworkTimeouts{}.connect) << scheme;
    }
}

TEST_F(HttpHelpersTest, DestroyingEndsARunningPostAtOnce)
{
    SilentServer silent;
    auto helpers = HttpHelpers::create();  // default time-outs: far longer than this test
    std::promise<HttpResponse> done;
    // Taken before the request starts, so the test can poll for completion without blocking.
    auto finished = done.get_future();
    helpers->post("http://127.0.0.1:" + std::to_string(silent.port()) + "/", "payload",
                  [&](const HttpResponse &response) { done.set_value(response); });
    // Shows that post() returned while the request was still running; otherwise the destruction
    // below would have nothing to interrupt.
    EXPECT_EQ(finished.wait_for(200ms), std::future_status::timeout) << "the request waits for the silent server";

    const auto started = Clock::now();
    helpers.reset();
    // Waiting for the request would last until the default low-speed time-out.
    EXPECT_LT(Clock::now() - started, NetworkTimeouts{}.lowSpeedTime / 2);
    // Destroying the helpers must have run the callback already. The zero wait proves it, and
    // get() below then cannot block.
    ASSERT_EQ(finished.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(finished.get().code, 0);
}

struct ProxyCase {
    const char *name;
    std::string type;
    // What the proxy demands, kept apart from what the client offers in given, so that a case can
    // make the two disagree.
    std::optional<ProxyCredentials> proxyRequires;
    ProxyCredentials given;
    // 200 when the request gets through, 0 when the proxy turns it away and no answer from the
    // stub exists.
    int expectedCode;
};

void PrintTo(const ProxyCase &proxyCase, std::ostream *out) { *out << proxyCase.name; }

class HttpHelpersProxyTest : public HttpHelpersTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(HttpHelpersProxyTest, GetPassesThroughTheProxy)
{
    const ProxyCase &proxyCase = GetParam();
    HttpsStub stub(authority, directory.filePath(QStringLiteral("proxied")), {200, "via proxy"});
    ASSERT_TRUE(stub.start());

    ProxyUnderTest proxy;
    ASSERT_TRUE(proxy.start(directory.path(), proxyCase.type, proxyCase.proxyRequires));

    test::LogCapture log;
    auto helpers = trustingHelpers();
    helpers->setProxy(ProxySettings{proxyCase.type, "127.0.0.1", proxy.port(), proxyCase.given.username.toStdString(),
                                    proxyCase.given.password.toStdString()});
    const HttpResponse response = helpers->get(urlOf(stub, "/through"));
    EXPECT_EQ(response.code, proxyCase.expectedCode);
    // A request the proxy refuses must not reach the stub by another way, such as a direct
    // connection.
    EXPECT_EQ(stub.requests().size(), proxyCase.expectedCode == 200 ? 1 : 0);
    // Searching for an empty string succeeds at position 0, so this check would fail for cases
    // without a password.
    if (!proxyCase.given.password.isEmpty()) {
        EXPECT_EQ(log.text().find(proxyCase.given.password.toStdString()), std::string::npos);
    }
}

// A user name alone: the proxy demands the full kProxyUser pair, so this case expects code 0.
const ProxyCredentials kUserWithoutPassword{QStringLiteral("zin"), QString()};

INSTANTIATE_TEST_SUITE_P(
    Proxies, HttpHelpersProxyTest,
    ::testing::Values(ProxyCase{"HttpOpen", "https", std::nullopt, {}, 200},
                      ProxyCase{"HttpBasic", "https", kProxyUser, kProxyUser, 200},
                      ProxyCase{"HttpWrongPassword", "https", kProxyUser, kWrongPassword, 0},
                      ProxyCase{"HttpMissingPassword", "https", kProxyUser, kUserWithoutPassword, 0},
                      ProxyCase{"SocksOpen", "socks", std::nullopt, {}, 200},
                      ProxyCase{"SocksUser", "socks", kProxyUser, kProxyUser, 200},
                      ProxyCase{"SocksWrongPassword", "socks", kProxyUser, kWrongPassword, 0}),
    [](const ::testing::TestParamInfo<ProxyCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tlv::netio
