#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <openssl/pem.h>

#include <ctime>

namespace tlv::netio {
namespace {

QString opensslX509(X509 *certificate, const QStringList &options)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("identity.pem"));
    FILE *file = std::fopen(path.toLocal8Bit().constData(), "w");
    if (!file)
        return {};
    PEM_write_X509(file, certificate);
    std::fclose(file);

    QProcess openssl;
    openssl.start(QStringLiteral(OPENSSL_PROGRAM), QStringList{QStringLiteral("x509"), QStringLiteral("-in"), path,
                                                               QStringLiteral("-noout")} + options);
    openssl.waitForFinished(10000);
    return QString::fromUtf8(openssl.readAllStandardOutput());
}

std::time_t parseOpensslDate(const QString &text)
{
    std::tm time{};
    strptime(text.trimmed().toLatin1().constData(), "%b %d %H:%M:%S %Y GMT", &time);
    return timegm(&time);
}

TEST(TlsIdentity, CertificateAsOpensslReadsIt)
{
    const std::time_t before = std::time(nullptr);
    const TlsIdentity identity;
    const std::time_t after = std::time(nullptr);

    const QString text = opensslX509(identity.certificate.get(),
                                     {QStringLiteral("-text"), QStringLiteral("-nameopt"), QStringLiteral("RFC2253")});
    EXPECT_TRUE(text.contains(QStringLiteral("Version: 1 (0x0)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Subject: CN=Kestrine Inc.\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Issuer: CN=Kestrine Inc.\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Public-Key: (2048 bit)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Exponent: 65537")));
    EXPECT_TRUE(text.contains(QStringLiteral("Signature Algorithm: sha256WithRSAEncryption")));

    const QString dates = opensslX509(identity.certificate.get(), {QStringLiteral("-startdate"), QStringLiteral("-enddate")});
    const QRegularExpressionMatch notBefore = QRegularExpression(QStringLiteral("notBefore=(.*)")).match(dates);
    const QRegularExpressionMatch notAfter = QRegularExpression(QStringLiteral("notAfter=(.*)")).match(dates);
    ASSERT_TRUE(notBefore.hasMatch() && notAfter.hasMatch()) << dates.toStdString();
    EXPECT_GE(parseOpensslDate(notBefore.captured(1)), before - 86400);
    EXPECT_LE(parseOpensslDate(notBefore.captured(1)), after - 86400);
    EXPECT_GE(parseOpensslDate(notAfter.captured(1)), before + 31536000);
    EXPECT_LE(parseOpensslDate(notAfter.captured(1)), after + 31536000);

    const QString serial = opensslX509(identity.certificate.get(), {QStringLiteral("-serial")});
    const QRegularExpressionMatch serialMatch = QRegularExpression(QStringLiteral("serial=([0-9A-F]{16})\\s*$")).match(serial);
    ASSERT_TRUE(serialMatch.hasMatch()) << serial.toStdString();
    EXPECT_GE(serialMatch.captured(1).left(1).toInt(nullptr, 16), 8) << "top bit of the 64-bit serial is set";
}

TEST(TlsIdentity, FingerprintMatchesOpensslInOurFormat)
{
    const TlsIdentity identity;
    EXPECT_EQ(identity.digestAlgorithm, "sha-256");

    const QString output = opensslX509(identity.certificate.get(), {QStringLiteral("-fingerprint"), QStringLiteral("-sha256")});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(?i)sha256 Fingerprint=([0-9A-F:]+)")).match(output);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();
    EXPECT_EQ(identity.fingerprint, "sha-256 " + match.captured(1).toStdString());

    const std::string pairs = identity.fingerprint.substr(std::string("sha-256 ").size());
    EXPECT_EQ(pairs.size(), 95u);
    EXPECT_EQ(pairs.find_first_not_of("0123456789ABCDEF:"), std::string::npos);
}

TEST(TlsIdentity, EachIdentityIsFresh)
{
    const TlsIdentity first;
    const TlsIdentity second;
    EXPECT_NE(first.fingerprint, second.fingerprint);
    EXPECT_NE(EVP_PKEY_eq(first.key.get(), second.key.get()), 1);
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(first.certificate.get()),
                               X509_get0_serialNumber(second.certificate.get())),
              0);
    EXPECT_EQ(X509_check_private_key(first.certificate.get(), first.key.get()), 1);
    EXPECT_EQ(X509_verify(first.certificate.get(), first.key.get()), 1) << "self-signed with its own key";
}

TEST(TlsIdentity, DigestNames)
{
    const struct {
        const char *name;
        const EVP_MD *digest;
    } cases[] = {
        {"md5", EVP_md5()},         {"sha-1", EVP_sha1()},     {"sha-224", EVP_sha224()},
        {"sha-256", EVP_sha256()},  {"sha-384", EVP_sha384()}, {"sha-512", EVP_sha512()},
        {"SHA-256", nullptr},       {"sha256", nullptr},       {"", nullptr},
    };
    for (const auto &entry : cases) {
        const EVP_MD *found = digestAlgorithmByName(entry.name);
        EXPECT_EQ(found ? EVP_MD_get_type(found) : 0, entry.digest ? EVP_MD_get_type(entry.digest) : 0) << entry.name;
    }
}

TEST(TlsIdentity, CertificateDigestBySize)
{
    const TlsIdentity identity;
    EXPECT_EQ(certificateDigest(identity.certificate.get(), "sha-1").size(), 20u);
    EXPECT_EQ(certificateDigest(identity.certificate.get(), "sha-512").size(), 64u);
    EXPECT_TRUE(certificateDigest(identity.certificate.get(), "SHA-256").empty());
    EXPECT_TRUE(certificateDigest(identity.certificate.get(), "sha-3").empty());
}

}  // namespace
}  // namespace tlv::netio
