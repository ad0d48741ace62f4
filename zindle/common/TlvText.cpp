#include "zindle/common/TlvText.h"

#include <QByteArray>

#include <cstring>

TLVString toTlvString(const QString &text)
{
    TLVString result{};
    QByteArray bytes = text.toUtf8();
    int length = qMin(bytes.size(), TLV_STRING_CAPACITY - 1);
    // Never end inside a multi-byte character.
    if (length < bytes.size()) {
        while (length > 0 && (static_cast<unsigned char>(bytes.at(length)) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(result.body, bytes.constData(), static_cast<size_t>(length));
    result.length = static_cast<uint32_t>(length);
    return result;
}

QString fromTlvString(const TLVString &text)
{
    const uint32_t length = qMin<uint32_t>(text.length, TLV_STRING_CAPACITY);
    return QString::fromUtf8(text.body, static_cast<int>(length));
}

QString trailerOfTlvString(const TLVString &text)
{
    const uint32_t start = qMin<uint32_t>(text.length, TLV_STRING_CAPACITY - 1) + 1;
    const char *trailer = text.body + start;
    return QString::fromUtf8(trailer, static_cast<int>(strnlen(trailer, TLV_STRING_CAPACITY - start)));
}
