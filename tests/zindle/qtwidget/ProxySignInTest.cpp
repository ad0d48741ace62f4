// Signing in through the proxies the proxy page offers: tinyproxy (HTTP CONNECT) and danted
// (SOCKS 5), both asking for credentials, so that only traffic through them can succeed.
#include "tests/service/ChatServiceTest.h"
#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tests/zindle/qtwidget/SignInFixture.h"
#include "zindle/common/Settings.h"

#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each row drives one run of every test in the suite: engineType picks the server that is started,
// and the remaining fields say which settings must be written for the client to use it.
struct ProxyCase {
    const char *engineType;  // the fixture's name: "https" is tinyproxy, "socks" danted
    const char *proxyType;   // as the proxy page stores it
    const char *hostKey, *portKey, *userKey;
};

// GoogleTest finds this overload through the namespace of ProxyCase; without it a failing row
// would be printed as the raw bytes of its pointers.
void PrintTo(const ProxyCase &row, std::ostream *out)
{
    *out << row.proxyType;
}

class ProxySignInTest : public ChatServiceTest, public ::testing::WithParamInterface<ProxyCase>
{
protected:
    void SetUp() override
    {
        ChatServiceTest::SetUp();
        m_fixture.useService(service());
        m_fixture.environment.trustOnly(service().caCertificates());
        const ProxyCredentials credentials{QStringLiteral("proxyuser"), QStringLiteral("proxy-pw")};
        // A proxy that fails to start is a fatal failure here, so GoogleTest skips the test body
        // instead of reporting a misleading sign-in error.
        ASSERT_TRUE(m_proxy.start(m_dir.path(), GetParam().engineType, credentials));
    }
    // The application proxy is state of the whole process; left in place, it would send the
    // connections of later tests to a proxy that has gone.
    void TearDown() override { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    // Call this before the sign-in click. The user name is the right one in both tests, so the
    // password alone decides whether the proxy accepts.
    void useProxy(const QString &password)
    {
        const ProxyCase &row = GetParam();
        Settings *settings = Settings::instance();
        settings->setValue(QStringLiteral("proxyType"), QLatin1String(row.proxyType));
        settings->setValue(QLatin1String(row.hostKey), QStringLiteral("127.0.0.1"));
        settings->setValue(QLatin1String(row.portKey), m_proxy.port());
        settings->setValue(QLatin1String(row.userKey), QStringLiteral("proxyuser"));
        // Wrapping both sides compares the text; a bare == on the row's pointer would compare
        // addresses.
        if (QLatin1String(row.proxyType) == QLatin1String("Http"))
            settings->setHttpPassword(password);
        else
            settings->setSocks5Password(password);
    }

    // Declared before the proxy and so destroyed after it: the directory the proxy was started in
    // outlasts the proxy.
    QTemporaryDir m_dir;
    ProxyUnderTest m_proxy;
    SignInFixture m_fixture;
};

TEST_P(ProxySignInTest, SignsInThroughTheProxy)
{
    useProxy(QStringLiteral("proxy-pw"));
    m_fixture.type(aliceEmail, alicePassword, false);
    m_fixture.clickSignIn();
    EXPECT_TRUE(m_fixture.waitForSignedInWindow(30000)) << m_fixture.errorText().toStdString();
}

TEST_P(ProxySignInTest, ProxyRefusingTheCredentialsKeepsTheSignInFromHappening)
{
    useProxy(QStringLiteral("wrong-pw"));
    m_fixture.type(aliceEmail, alicePassword, false);
    m_fixture.clickSignIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_fixture.errorText().isEmpty(); }, 30000));
    EXPECT_TRUE(m_fixture.errorText().contains(QStringLiteral("proxy"))) << m_fixture.errorText().toStdString();
    // The error text is already up, so this extra second only catches a window that opens in spite
    // of it.
    EXPECT_FALSE(m_fixture.waitForSignedInWindow(1000));
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxySignInTest,
                         ::testing::Values(ProxyCase{"https", "Http", "httpHostname", "httpPort", "httpUserName"},
                                           ProxyCase{"socks", "Socks5", "socks5Hostname", "socks5Port",
                                                     "socks5UserName"}),
                         [](const ::testing::TestParamInfo<ProxyCase> &info) {
                             // The name becomes the test's suffix, as in
                             // SignsInThroughTheProxy/Http, so it must be unique and made of
                             // letters, digits or underscores.
                             return std::string(info.param.proxyType);
                         });

} // namespace
