/*
 * Scrambles byte strings with an 8-byte key and restores them. Scrambling optionally compresses
 * the text, puts a checksum or hash before it and a random byte before that, then runs a XOR chain
 * over the whole body. Version and flags stay in clear at the front, so unscrambling takes these
 * choices from the data and not from the object's modes; it undoes the steps in reverse order. The
 * text overloads only add UTF-8, Latin-1 and Base64 conversions around the byte versions.
 */
#include "zindle/SimpleCrypt/SimpleCrypt.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QtDebug>
#include <QtGlobal>

namespace {

const char formatVersion = 0x03;

// These bits are part of the stored form, so changing a value would make existing texts
// unreadable.
enum Flag : char {
    FlagCompressed = 0x01,
    FlagChecksum = 0x02,
    FlagHash = 0x04,
};

// Lengths of the integrity block: a 16-bit checksum, or a SHA-1 digest.
const int checksumSize = 2;
const int hashSize = 20;

// The random first byte comes from the thread's qrand generator, which other code on the
// GUI thread shares; every scrambler reseeds it like this.
void reseedRandomGenerator()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(uint(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
    QT_WARNING_POP
}

char randomByte()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return char(qrand() & 0xFF);
    QT_WARNING_POP
}

// The high byte goes first on every platform: a sum of 0x1234 becomes 0x12, 0x34.
QByteArray checksumBytes(const QByteArray &payload)
{
    const quint16 sum = qChecksum(payload.constData(), uint(payload.size()));
    QByteArray bytes;
    bytes.append(char(sum >> 8));
    bytes.append(char(sum & 0xFF));
    return bytes;
}

} // namespace

SimpleCrypt::SimpleCrypt()
{
    reseedRandomGenerator();
}

SimpleCrypt::SimpleCrypt(quint64 key)
{
    reseedRandomGenerator();
    changeKey(key);
}

// Splits the key low byte first: 0x0123456789abcdef gives ef, cd, ab, 89, 67, 45, 23, 01. There
// are always eight bytes, zeros included, which the i % 8 in both chains relies on.
void SimpleCrypt::changeKey(quint64 key)
{
    m_keyBytes.clear();
    m_keyBytes.reserve(8);
    for (int i = 0; i < 8; ++i)
        m_keyBytes.append(char((key >> (8 * i)) & 0xFF));
}

QByteArray SimpleCrypt::encryptToByteArray(const QByteArray &plain)
{
    if (m_keyBytes.isEmpty()) {
        qWarning() << "No key set.";
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }

    QByteArray payload = plain;
    char flags = 0;
    if (m_compressionMode == CompressionAlways) {
        payload = qCompress(plain, 9);
        flags |= FlagCompressed;
    } else if (m_compressionMode == CompressionAuto) {
        const QByteArray compressed = qCompress(plain, 9);
        // Short texts often grow, as qCompress adds a length header. The compressed form is kept
        // only when strictly smaller, and the flag records which form was stored.
        if (compressed.size() < plain.size()) {
            payload = compressed;
            flags |= FlagCompressed;
        }
    }

    // The check covers the payload as stored, after any compression, so decryptToByteArray can
    // verify it before unpacking.
    QByteArray integrityBlock;
    if (m_protectionMode == ProtectionChecksum) {
        flags |= FlagChecksum;
        integrityBlock = checksumBytes(payload);
    } else if (m_protectionMode == ProtectionHash) {
        flags |= FlagHash;
        integrityBlock = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    }

    QByteArray body;
    body.reserve(1 + integrityBlock.size() + payload.size());
    body.append(randomByte());
    body.append(integrityBlock);
    body.append(payload);

    // Each byte is XORed with its key byte and the previous scrambled byte, so the random first
    // byte affects all that follow. With key bytes 0x10, 0x20 and body 0x5A, 0x41, the first
    // becomes 0x5A ^ 0x10 = 0x4A and the second 0x41 ^ 0x20 ^ 0x4A = 0x2B.
    char last = 0;
    for (int i = 0; i < body.size(); ++i) {
        body[i] = char(body.at(i) ^ m_keyBytes.at(i % 8) ^ last);
        last = body.at(i);
    }

    QByteArray result;
    result.reserve(2 + body.size());
    result.append(formatVersion);
    result.append(flags);
    result.append(body);
    m_lastError = ErrorNoError;
    return result;
}

QByteArray SimpleCrypt::encryptToByteArray(const QString &plain)
{
    return encryptToByteArray(plain.toUtf8());
}

QString SimpleCrypt::encryptToText(const QString &plain)
{
    return encryptToText(plain.toUtf8());
}

QString SimpleCrypt::encryptToText(const QByteArray &plain)
{
    return QString::fromLatin1(encryptToByteArray(plain).toBase64());
}

QByteArray SimpleCrypt::decryptToByteArray(const QByteArray &cypher)
{
    if (m_keyBytes.isEmpty()) {
        qWarning() << "No key set.";
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }
    if (cypher.size() < 3)
        return QByteArray();
    if (cypher.at(0) != formatVersion) {
        m_lastError = ErrorUnknownVersion;
        qWarning() << "Invalid version or not a cyphertext.";
        return QByteArray();
    }

    const char flags = cypher.at(1);
    QByteArray body = cypher.mid(2);
    char last = 0;
    for (int i = 0; i < body.size(); ++i) {
        // The chain runs on scrambled bytes, so this one is saved before it is overwritten. For
        // the example in encryptToByteArray, 0x2B ^ 0x4A ^ 0x20 gives 0x41 back.
        const char scrambled = body.at(i);
        body[i] = char(body.at(i) ^ last ^ m_keyBytes.at(i % 8));
        last = scrambled;
    }
    body.remove(0, 1); // the random byte

    bool intact = true;
    if (flags & FlagChecksum) {
        if (body.size() < checksumSize) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        // The stored block is cut off first, as the checksum was taken over the payload alone. The
        // length check above ensures that a whole block is there.
        const QByteArray stored = body.left(checksumSize);
        body.remove(0, checksumSize);
        intact = stored == checksumBytes(body);
    } else if (flags & FlagHash) {
        if (body.size() < hashSize) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const QByteArray stored = body.left(hashSize);
        body.remove(0, hashSize);
        intact = stored == QCryptographicHash::hash(body, QCryptographicHash::Sha1);
    }
    if (!intact) {
        m_lastError = ErrorIntegrityFailed;
        return QByteArray();
    }

    if (flags & FlagCompressed)
        body = qUncompress(body);
    m_lastError = ErrorNoError;
    return body;
}

QByteArray SimpleCrypt::decryptToByteArray(const QString &cypherText)
{
    return decryptToByteArray(QByteArray::fromBase64(cypherText.toLatin1()));
}

QString SimpleCrypt::decryptFromText(const QString &cypherText)
{
    return QString::fromUtf8(decryptToByteArray(cypherText));
}

QString SimpleCrypt::decryptFromText(const QByteArray &cypher)
{
    return QString::fromUtf8(decryptToByteArray(cypher));
}
