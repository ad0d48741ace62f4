#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

namespace tlv::comm {
namespace {

using TlsRawStreamTest = LoopbackLinkTest;

TEST_F(TlsRawStreamTest, VerifiedServerByNameGetsSniAndLogsItsCertificate)
{
    test::LogCapture log;
    auto stream = makeStream(false);
    ASSERT_EQ(connect(stream, "localhost", service.port()), 0) << connectMessage << log.text();
    EXPECT_TRUE(service.waitForLine(QStringLiteral("sni localhost"))) << service.output().toStdString();
    EXPECT_EQ(log.count(logging::NOTE, "Analyzing TLS certificate level 0"), 1) << log.text();
    EXPECT_TRUE(log.contains(logging::NOTE, "AltName:    localhost"));
    EXPECT_TRUE(log.contains(logging::NOTE, "IP address: 127.0.0.1"));
    EXPECT_TRUE(log.contains(logging::NOTE, "CommonName: localhost"));
    stream->close();
}

TEST_F(TlsRawStreamTest, AddressLiteralIsCheckedAgainstTheCertificateWithoutSni)
{
    auto stream = makeStream(false);
    ASSERT_EQ(connect(stream, "127.0.0.1", service.port()), 0) << connectMessage;
    EXPECT_TRUE(service.waitForLine(QStringLiteral("sni -"))) << service.output().toStdString();
    stream->close();
}

TEST_F(TlsRawStreamTest, RefusedPortGives2001)
{
    test::LogCapture log;
    auto stream = makeStream(false);
    EXPECT_EQ(connect(stream, "127.0.0.1", freeLoopbackPort()), 2001);
    EXPECT_EQ(connectMessage, "Connection refused");
    EXPECT_TRUE(log.contains(logging::ERROR, "Failed to connect TCP: Connection refused")) << log.text();
}

// No name resolves to several addresses on this host, so the lookup is replaced by one that
// lists a refusing address before the service's.
TEST_F(TlsRawStreamTest, NextResolvedAddressIsTriedWhenOneRefuses)
{
    const std::uint16_t refusingPort = freeLoopbackPort();
    std::vector<std::string> lookups;
    resolve = [&](const std::string &host, std::uint16_t port, TlsStreamSettings::ResolveHandler handler) {
        lookups.push_back(host + ":" + std::to_string(port));
        const auto loopback = boost::asio::ip::address_v4::loopback();
        boost::asio::post(ioContext, [handler, loopback, refusingPort, servicePort = service.port()] {
            handler({}, {{loopback, refusingPort}, {loopback, servicePort}});
        });
    };
    test::LogCapture log;
    auto stream = makeStream(false);
    EXPECT_EQ(connect(stream, "localhost", service.port()), 0) << connectMessage << log.text();
    EXPECT_EQ(lookups, std::vector<std::string>{"localhost:" + std::to_string(service.port())});
    EXPECT_TRUE(service.waitForLine(QStringLiteral("sni localhost"))) << service.output().toStdString();
    stream->close();
}

TEST_F(TlsRawStreamTest, UnknownNameGives2001)
{
    auto stream = makeStream(false);
    EXPECT_EQ(connect(stream, "no-such-host.invalid", service.port()), 2001);
    EXPECT_EQ(connectMessage, "Failed to resolve hostname");
}

struct RefusedCertificate {
    const char *name;
    const char *certificate;  // in the test directory; empty: a server certificate of an unknown authority
};

void PrintTo(const RefusedCertificate &refused, std::ostream *out) { *out << refused.name; }

class RefusedCertificateTest : public LoopbackLinkTest, public ::testing::WithParamInterface<RefusedCertificate> {};

TEST_P(RefusedCertificateTest, HandshakeFails)
{
    const RefusedCertificate &refused = GetParam();
    TestCa stranger(directory.path(), QStringLiteral("stranger"));
    ASSERT_TRUE(stranger.isValid());
    ASSERT_TRUE(makeCertificateVariants(directory.path(), authority.caCertificatePath(),
                                        directory.path() + QStringLiteral("/streamer-ca.key")));
    const QString stem = directory.path() + QLatin1Char('/') + QLatin1String(refused.certificate);
    const bool unknownAuthority = QLatin1String(refused.certificate).isEmpty();
    LocalMediaService other(directory.path(), unknownAuthority ? stranger.serverCertificatePath() : stem + ".crt",
                            unknownAuthority ? stranger.serverKeyPath() : stem + ".key");
    ASSERT_TRUE(other.start()) << other.output().toStdString();

    test::LogCapture log;
    auto stream = makeStream(false);
    EXPECT_EQ(connect(stream, "localhost", other.port()), 2001);
    EXPECT_TRUE(log.contains(logging::ERROR, "Error in TLS handshake: ")) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Certificates, RefusedCertificateTest,
                         ::testing::Values(RefusedCertificate{"OtherName", "wrong-name"},
                                           RefusedCertificate{"Expired", "expired"},
                                           RefusedCertificate{"UnknownAuthority", ""}),
                         [](const ::testing::TestParamInfo<RefusedCertificate> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tlv::comm
