// The TLS configuration crashferry's process ends with, seen from inside that process.
#include "crashferry/TrustedAuthorities.h"
#include "tests/support/TestPaths.h"

#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace {

TEST(TrustedAuthoritiesTest, BuiltInAuthorityIsTrustedWithoutExtraFile)
{
    qunsetenv("CRASHFERRY_CA_FILE");
    installTrustedAuthorities();

    const QString builtInPath = QString::fromStdString(test_paths::source("crashferry/resources/certs/brevantca.crt"));
    const QList<QSslCertificate> builtIn = QSslCertificate::fromPath(builtInPath);
    ASSERT_EQ(builtIn.size(), 1);
    EXPECT_TRUE(QSslConfiguration::defaultConfiguration().caCertificates().contains(builtIn.first()));
}

} // namespace
