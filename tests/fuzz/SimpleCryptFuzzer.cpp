// Stored passwords as the settings file holds them, read by the scrambler: anything may be
// refused, but what it scrambles must come back unchanged in every mode.
#include "tests/fuzz/support/FuzzSupport.h"

#include "zindle/SimpleCrypt/SimpleCrypt.h"

namespace {

constexpr quint64 kKey = 0x0123456789ABCDEFULL;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    SimpleCrypt crypt(kKey);
    const QByteArray plain = crypt.decryptToByteArray(input);
    FUZZ_CHECK(crypt.lastError() == SimpleCrypt::ErrorNoError || plain.isEmpty());
    crypt.decryptFromText(QString::fromLatin1(input));

    for (const auto compression : {SimpleCrypt::CompressionAuto, SimpleCrypt::CompressionAlways,
                                   SimpleCrypt::CompressionNever}) {
        for (const auto protection : {SimpleCrypt::ProtectionNone, SimpleCrypt::ProtectionChecksum,
                                      SimpleCrypt::ProtectionHash}) {
            crypt.setCompressionMode(compression);
            crypt.setIntegrityProtectionMode(protection);
            FUZZ_CHECK(crypt.decryptToByteArray(crypt.encryptToByteArray(input)) == input);
            FUZZ_CHECK(crypt.lastError() == SimpleCrypt::ErrorNoError);
        }
    }
    return 0;
}
