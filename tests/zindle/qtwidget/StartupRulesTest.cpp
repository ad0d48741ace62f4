// The authorities TLS trusts and the application font rule.
#include "tests/support/TestCa.h"
#include "zindle/common/ExtraAuthority.h"
#include "zindle/qtwidget/FontRule.h"
#include "zindle/qtwidget/TrustedAuthorities.h"

#include <QApplication>
#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives every certificate in the file, or an empty list when nothing can be read.
QList<QSslCertificate> certificatesIn(const QString &path)
{
    return QSslCertificate::fromPath(path);
}

TEST(TrustedAuthoritiesTest, SystemBundleResourcesAndExtraAuthorityEachOnce)
{
    QTemporaryDir caDirectory;
    const TestCa extra(caDirectory.path(), QStringLiteral("extra"));
    ASSERT_TRUE(extra.isValid());
    const QList<QSslCertificate> system = certificatesIn(TrustedAuthorities::systemBundlePath());
    ASSERT_FALSE(system.isEmpty()) << "no system CA bundle";

    QTemporaryDir resources;
    // Both sources are offered twice on purpose: the extra authority here and by its own path, the
    // system bundle by its path and as again.pem.
    QFile::copy(extra.caCertificatePath(), resources.path() + QStringLiteral("/service.pem"));
    QFile::copy(TrustedAuthorities::systemBundlePath(), resources.path() + QStringLiteral("/again.pem"));

    const QList<QSslCertificate> authorities = TrustedAuthorities::load(
        TrustedAuthorities::systemBundlePath(), resources.path(), extra.caCertificatePath());
    // value(0) yields a null certificate for an empty list, where an index would be out of range.
    const QSslCertificate extraCa = certificatesIn(extra.caCertificatePath()).value(0);
    // The set leaves out repeats within the bundle itself: 140 different certificates there must
    // give 141 authorities.
    EXPECT_EQ(authorities.size(), QSet<QSslCertificate>(system.begin(), system.end()).size() + 1);
    EXPECT_EQ(authorities.count(extraCa), 1);
    EXPECT_TRUE(authorities.contains(system.first()));

    const QSet<QByteArray> digests = TrustedAuthorities::digests(authorities);
    // No digest is lost to a repeat, as each authority is listed once.
    EXPECT_EQ(digests.size(), authorities.size());
    EXPECT_TRUE(digests.contains(extraCa.digest(QCryptographicHash::Sha1).toHex()));

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    TrustedAuthorities::install({extraCa});
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates(), QList<QSslCertificate>{extraCa});
    // A depth of 0 sets no limit in Qt: the whole chain is checked.
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().peerVerifyDepth(), 0);
    // The default configuration belongs to the process, so later tests need the earlier one back.
    QSslConfiguration::setDefaultConfiguration(before);
}

TEST(TrustedAuthoritiesTest, EnvironmentNamesTheExtraAuthority)
{
    qputenv("ZINDLE_EXTRA_CA", "/somewhere/ca.pem");
    EXPECT_EQ(extraAuthorityPath(), QStringLiteral("/somewhere/ca.pem"));
    // Unset again so that later tests in this process do not pick up the path.
    qunsetenv("ZINDLE_EXTRA_CA");
}

TEST(FontRuleTest, SmallDefaultsGrowToNineAndAHalfPointsOfArial)
{
    // Pairs of given and expected size: 8 is raised to 9.5, while 9.5 itself and larger sizes such
    // as 10 stay as they are.
    const std::pair<qreal, qreal> cases[] = {{8, 9.5}, {9.5, 9.5}, {10, 10}, {14, 14}};
    for (const auto &[size, expected] : cases) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(size);
        const QFont base = FontRule::baseFont(font);
        // family() returns the name asked for, so this holds on a machine without Arial too.
        EXPECT_EQ(base.family(), QStringLiteral("Arial"));
        EXPECT_DOUBLE_EQ(base.pointSizeF(), expected) << size;
    }
}

TEST(FontRuleTest, ChatFontReplacesTheBaseFont)
{
    // The application font is shared by the whole process and is put back at the end.
    const QFont before = QApplication::font();
    QFont chat(QStringLiteral("DejaVu Serif"));
    chat.setPointSize(13);
    FontRule::apply(chat);
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(QApplication::font().pointSize(), 13);
    QApplication::setFont(before);
}

} // namespace
