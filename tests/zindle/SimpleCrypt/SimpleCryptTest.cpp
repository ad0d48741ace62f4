/*
 * Tests of SimpleCrypt, which scrambles text under a 64-bit key into a version byte, a flags byte
 * and a body. They cover round trips in several modes, the choice of compression, the varying
 * output, and the error reported for altered, malformed or keyless input. Since lastError can keep
 * its value from an earlier call, some checks depend on the order of calls on one object. The last
 * test reads fixed texts to hold the byte format steady.
 */
#include "zindle/SimpleCrypt/SimpleCrypt.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// The fixed texts in the last test were scrambled under this key, so changing it makes them
// unreadable.
const quint64 defaultKey = 0x7D31B9E40C5A86F2ULL;

// One pairing of modes, with the value expected in the flags byte under the mask 0x06: 0x02 for a
// checksum, 0x04 for a hash, 0 for neither.
struct ModeCase {
    SimpleCrypt::CompressionMode compression;
    SimpleCrypt::IntegrityProtectionMode protection;
    char expectedIntegrityFlag;
};

class SimpleCryptModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SimpleCryptModes, RoundTripsTextsAndSetsTheFlags)
{
    const ModeCase mode = GetParam();
    // Covers a text with no characters, the shortest real one, characters that need several bytes
    // in UTF-8, and a long run that compresses well.
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("pässwörd with ünïcödé ✓"),
        QString(300, QLatin1Char('x')),
    };
    for (const QString &text : texts) {
        SimpleCrypt crypt(defaultKey);
        crypt.setCompressionMode(mode.compression);
        crypt.setIntegrityProtectionMode(mode.protection);

        const QByteArray scrambled = crypt.encryptToByteArray(text);
        // Version, flags and random byte are present even for an empty text without protection.
        // This is an ASSERT because the at() calls below need those bytes to exist.
        ASSERT_GE(scrambled.size(), 3);
        EXPECT_EQ(scrambled.at(0), 0x03);
        EXPECT_EQ(scrambled.at(1) & 0x06, mode.expectedIntegrityFlag) << text.toStdString();
        // CompressionAuto has no check of the 0x01 bit here, since either result is valid and
        // depends on the text.
        if (mode.compression == SimpleCrypt::CompressionAlways) {
            EXPECT_TRUE(scrambled.at(1) & 0x01);
        }
        if (mode.compression == SimpleCrypt::CompressionNever) {
            EXPECT_FALSE(scrambled.at(1) & 0x01);
        }

        EXPECT_EQ(crypt.decryptFromText(scrambled), text);
        EXPECT_EQ(crypt.lastError(), SimpleCrypt::ErrorNoError);
        // Encrypts again, this time through the text form, so both the raw bytes and the base64
        // string are shown to decrypt.
        EXPECT_EQ(crypt.decryptFromText(crypt.encryptToText(text)), text);
    }
}

// Each compression and protection mode named here occurs at least once, but not every pairing is
// run.
INSTANTIATE_TEST_SUITE_P(
    AllModes, SimpleCryptModes,
    ::testing::Values(
        ModeCase{SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionChecksum, 0x02},
        ModeCase{SimpleCrypt::CompressionAlways, SimpleCrypt::ProtectionHash, 0x04},
        ModeCase{SimpleCrypt::CompressionNever, SimpleCrypt::ProtectionNone, 0x00},
        ModeCase{SimpleCrypt::CompressionNever, SimpleCrypt::ProtectionHash, 0x04}));

TEST(SimpleCrypt, CompressesOnlyWhenThatIsShorter)
{
    SimpleCrypt crypt(defaultKey);
    // No modes are set, so this checks the defaults. The base64 text is decoded back to bytes to
    // make the version and flags readable.
    const QByteArray password =
        QByteArray::fromBase64(crypt.encryptToText(QStringLiteral("Tr0ub4dor&3-horse-ok")).toLatin1());
    ASSERT_GE(password.size(), 2);
    EXPECT_EQ(password.at(0), 0x03);
    // Only the checksum bit is set: these 20 characters did not get shorter, so they were stored
    // uncompressed.
    EXPECT_EQ(password.at(1), 0x02);

    const QString repetitive = QStringLiteral("lalala ").repeated(50);
    const QByteArray compressed = crypt.encryptToByteArray(repetitive);
    // 0x02 for the checksum plus 0x01 for compression. The 350 repeated characters shrink, as the
    // size check confirms.
    EXPECT_EQ(compressed.at(1), 0x03);
    EXPECT_LT(compressed.size(), repetitive.size());
    EXPECT_EQ(crypt.decryptFromText(compressed), repetitive);
}

TEST(SimpleCrypt, SameTextScramblesDifferentlyEachTime)
{
    // The random first byte changes the whole chain.
    SimpleCrypt crypt(defaultKey);
    const QString text = QStringLiteral("same text");
    QSet<QByteArray> results;
    for (int i = 0; i < 8; ++i) {
        const QByteArray scrambled = crypt.encryptToByteArray(text);
        EXPECT_EQ(crypt.decryptFromText(scrambled), text);
        results.insert(scrambled);
    }
    // Asks for more than one distinct result, not eight, because a single random byte has 256
    // values and may repeat within eight rounds.
    EXPECT_GT(results.size(), 1);
}

TEST(SimpleCrypt, AnyChangedBodyByteFailsTheIntegrityCheck)
{
    for (auto protection : {SimpleCrypt::ProtectionChecksum, SimpleCrypt::ProtectionHash}) {
        SimpleCrypt crypt(defaultKey);
        crypt.setIntegrityProtectionMode(protection);
        const QByteArray scrambled = crypt.encryptToByteArray(QStringLiteral("correct horse battery"));
        // Starts at 2 to skip the version and flags bytes, which steer how the rest is read. The
        // random byte at offset 2 is included, as are the stored checksum or hash bytes.
        for (int i = 2; i < scrambled.size(); ++i) {
            QByteArray tampered = scrambled;
            tampered[i] = char(tampered.at(i) ^ 0x01);
            EXPECT_TRUE(crypt.decryptToByteArray(tampered).isEmpty()) << "offset " << i;
            EXPECT_EQ(crypt.lastError(), SimpleCrypt::ErrorIntegrityFailed) << "offset " << i;
        }
    }
}

TEST(SimpleCrypt, WrongKeyFailsTheChecksumInsteadOfGivingOtherText)
{
    SimpleCrypt writer(defaultKey);
    const QString scrambled = writer.encryptToText(QStringLiteral("secret"));
    // Adding 1 alters only the lowest byte of this key, so a near miss must be refused as well.
    SimpleCrypt reader(defaultKey + 1);
    EXPECT_TRUE(reader.decryptFromText(scrambled).isEmpty());
    EXPECT_EQ(reader.lastError(), SimpleCrypt::ErrorIntegrityFailed);
}

TEST(SimpleCrypt, RejectsMalformedInput)
{
    SimpleCrypt crypt(defaultKey);

    // The length is passed explicitly and is long enough, so the version 0x04 is what gets
    // rejected.
    EXPECT_TRUE(crypt.decryptToByteArray(QByteArray("\x04\x02\x11\x22", 4)).isEmpty());
    EXPECT_EQ(crypt.lastError(), SimpleCrypt::ErrorUnknownVersion);

    // Too short to hold anything: empty, and the last error stays as it was.
    EXPECT_TRUE(crypt.decryptFromText(QString::fromLatin1(QByteArray("\x03\x02").toBase64())).isEmpty());
    // Relies on the unknown-version case having just run on the same object; moving these checks
    // would change the expected value.
    EXPECT_EQ(crypt.lastError(), SimpleCrypt::ErrorUnknownVersion);

    // Flags promise a checksum or hash the body is too short to hold.
    for (const char flags : {char(0x02), char(0x04)}) {
        // Takes a real header and gives it a two-byte body. After the random byte one byte is
        // left, less than the 2 bytes of a CRC-16 or the 20 of a SHA-1.
        const QByteArray shortBody = crypt.encryptToByteArray(QByteArray()).left(2) + QByteArray(2, 'x');
        QByteArray cypher = shortBody;
        cypher[1] = flags;
        EXPECT_TRUE(crypt.decryptToByteArray(cypher).isEmpty());
        EXPECT_EQ(crypt.lastError(), SimpleCrypt::ErrorIntegrityFailed);
    }
}

TEST(SimpleCrypt, WithoutKeyEveryCallFails)
{
    SimpleCrypt crypt;
    EXPECT_TRUE(crypt.encryptToByteArray(QStringLiteral("x")).isEmpty());
    EXPECT_EQ(crypt.lastError(), SimpleCrypt::ErrorNoKeySet);

    SimpleCrypt keyed(defaultKey);
    // Made by a keyed object so that the input is valid and the missing key is the only reason for
    // the failure.
    const QByteArray scrambled = keyed.encryptToByteArray(QStringLiteral("x"));
    EXPECT_TRUE(crypt.decryptToByteArray(scrambled).isEmpty());
    EXPECT_EQ(crypt.lastError(), SimpleCrypt::ErrorNoKeySet);

    // Setting a key later makes the same object usable, and the bytes it refused before now
    // decrypt.
    crypt.changeKey(defaultKey);
    EXPECT_EQ(crypt.decryptFromText(scrambled), QStringLiteral("x"));
}

// Scrambled independently of this code from the byte format (version, flags, random byte,
// CRC-16/X.25 or SHA-1, zlib with a big-endian length, XOR chain over the key's bytes, low byte first).
TEST(SimpleCrypt, ReadsTextsWrittenByAnotherImplementation)
{
    // Only decryption can be compared with fixed texts, because the random byte makes each
    // encryption differ.
    const struct {
        const char *scrambled;
        QString plain;
    } cases[] = {
        {"AwJVIShUc24sIqfiDnDwaWon51c=", QStringLiteral("pässwörd 2026")},
        {"AwPjfVdbvwZPSmKvuf9V8MmwQh+zkoc=", QStringLiteral("abc").repeated(40)},
        {"AwTyN5SqquQTgqER7XQnninAiWbp8qt6KiS+GC9G", QStringLiteral("hash me")},
    };
    for (const auto &c : cases) {
        SimpleCrypt crypt(defaultKey);
        EXPECT_EQ(crypt.decryptFromText(QString::fromLatin1(c.scrambled)), c.plain);
        EXPECT_EQ(crypt.lastError(), SimpleCrypt::ErrorNoError);
    }
}

} // namespace
