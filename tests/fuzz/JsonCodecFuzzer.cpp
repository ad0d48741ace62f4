// JSON text as the service's HTTP API returns it, read by the client's JSON codec. What the
// reader accepts, the writer must write as standard JSON that reads back to the same text.
#include "tests/fuzz/support/FuzzSupport.h"

#include "zindle/common/JsonCodec.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace {

bool isStandardJson(const QByteArray &text)
{
    // The writer puts no line breaks between tokens, so a control character can only be an
    // unescaped one inside a string, which JSON forbids and Qt's reader lets pass.
    if (std::any_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x20; }))
        return false;
    // Wrapped, since Qt's reader takes only an object or an array as the whole document.
    QJsonParseError error;
    QJsonDocument::fromJson("[" + text + "]", &error);
    return error.error == QJsonParseError::NoError;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString json = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    bool read = false;
    const QVariant value = JsonCodec::readValue(json, read);
    if (!read)
        return 0;

    bool written = false;
    const QByteArray text = JsonCodec::writeValue(value, written);
    FUZZ_CHECK(written);
    FUZZ_CHECK(isStandardJson(text));
    bool readBack = false;
    const QVariant again = JsonCodec::readValue(QString::fromUtf8(text.constData(), text.size()), readBack);
    FUZZ_CHECK(readBack);
    FUZZ_CHECK(JsonCodec::writeValue(again) == text);
    return 0;
}
