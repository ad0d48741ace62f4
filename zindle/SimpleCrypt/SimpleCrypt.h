// Keyed scrambling of short texts (the stored passwords): a XOR chain with an integrity check.
// It keeps the texts from a casual look at the settings file; it is not encryption.
// Texts longer than maxCompressedPlainSize are stored uncompressed: unscrambling inflates no
// more than that, whatever length the input claims.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class SimpleCrypt
{
public:
    enum CompressionMode { CompressionAuto, CompressionAlways, CompressionNever };
    enum IntegrityProtectionMode { ProtectionNone, ProtectionChecksum, ProtectionHash };
    enum Error { ErrorNoError, ErrorNoKeySet, ErrorUnknownVersion, ErrorIntegrityFailed, ErrorDecompressionFailed };

    static constexpr int maxCompressedPlainSize = 64 * 1024;

    // Without a key every call fails with ErrorNoKeySet.
    SimpleCrypt();
    explicit SimpleCrypt(quint64 key);

    void changeKey(quint64 key);

    void setCompressionMode(CompressionMode mode) { m_compressionMode = mode; }
    CompressionMode compressionMode() const { return m_compressionMode; }
    void setIntegrityProtectionMode(IntegrityProtectionMode mode) { m_protectionMode = mode; }
    IntegrityProtectionMode integrityProtectionMode() const { return m_protectionMode; }
    Error lastError() const { return m_lastError; }

    // Byte form: version 0x03, flags, scrambled body.
    QByteArray encryptToByteArray(const QByteArray &plain);
    QByteArray encryptToByteArray(const QString &plain);
    // Text form: the byte form in Base64.
    QString encryptToText(const QString &plain);
    QString encryptToText(const QByteArray &plain);

    QByteArray decryptToByteArray(const QByteArray &cypher);
    QByteArray decryptToByteArray(const QString &cypherText);
    QString decryptFromText(const QString &cypherText);
    QString decryptFromText(const QByteArray &cypher);

private:
    QVector<char> m_keyBytes; // low byte first; empty until a key is set
    CompressionMode m_compressionMode = CompressionAuto;
    IntegrityProtectionMode m_protectionMode = ProtectionChecksum;
    Error m_lastError = ErrorNoError;
};
