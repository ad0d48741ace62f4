// The TLS configuration crashferry's process ends with, seen from inside that process.
#include "crashferry/TrustedAuthorities.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace {

TEST(TrustedAuthoritiesTest, BuiltInAuthorityIsTrustedWithoutExtraFile)
{
    qunsetenv("CRASHFERRY_CA_FILE");
    installTrustedAuthorities();

    const QList<QSslCertificate> builtIn = QSslCertificate::fromPath(QStringLiteral(CRASHFERRY_BUILT_IN_CA));
    ASSERT_EQ(builtIn.size(), 1);
    EXPECT_TRUE(QSslConfiguration::defaultConfiguration().caCertificates().contains(builtIn.first()));
}

} // namespace
