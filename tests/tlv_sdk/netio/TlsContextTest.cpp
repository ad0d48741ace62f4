#include "tlv_sdk/src/common/netio/TlsContext.h"

#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/netio/TlsClient.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>

namespace tlv::netio {
namespace {

class TlsContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        ASSERT_TRUE(authority.isValid());
        ASSERT_TRUE(server.start());
    }

    // One session against the echo server with a context set up for the given authority.
    std::string sessionTrusting(const std::string &authorityPem, const std::string &hostName = "localhost")
    {
        boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
        setupTlsContext(authorityPem, context);
        boost::asio::ip::tcp::socket socket(ioContext);
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
        return exchangeLineOverTls(socket, context, hostName, "hello");
    }

    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("trusted")};
    TlsEchoServer server{authority};
    boost::asio::io_context ioContext;
};

TEST_F(TlsContextTest, TrustsTheGivenAuthority)
{
    EXPECT_EQ(sessionTrusting(readTextFile(authority.caCertificatePath())), "olleh");
}

TEST_F(TlsContextTest, RefusesPeersOfOtherAuthoritiesAndOtherNames)
{
    const TestCa otherAuthority(directory.path(), QStringLiteral("other"));
    ASSERT_TRUE(otherAuthority.isValid());
    EXPECT_NE(sessionTrusting(readTextFile(otherAuthority.caCertificatePath())).rfind("error:", 0), std::string::npos);
    EXPECT_NE(sessionTrusting(readTextFile(authority.caCertificatePath()), "example.org").rfind("error:", 0),
              std::string::npos);
}

TEST_F(TlsContextTest, EmptyAuthorityLeavesTrustedStoreUnchanged)
{
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    setupTlsContext("", context);
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.native_handle()))), 0);
    EXPECT_NE(sessionTrusting("").rfind("error:", 0), std::string::npos);
}

TEST(TlsContext, UnreadableAuthorityRaises)
{
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    EXPECT_THROW(setupTlsContext("-----BEGIN CERTIFICATE-----\nbroken\n-----END CERTIFICATE-----\n", context),
                 boost::system::system_error);
}

TEST(TlsContext, OldProtocolVersionsAreOff)
{
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    setupTlsContext("", context);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context.native_handle()), TLS1_2_VERSION);
    EXPECT_TRUE(SSL_CTX_get_options(context.native_handle()) & SSL_OP_NO_SSLv3);
}

}  // namespace
}  // namespace tlv::netio
