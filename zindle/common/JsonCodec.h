// JSON text to and from Qt variants, for the service's HTTP payloads.
// Stateless; safe from any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace JsonCodec {

// Arrays and objects nested deeper than this fail to read, before they exhaust the stack.
constexpr int maxNestingDepth = 256;

// Objects become QVariantMap, arrays QVariantList, numbers double, qlonglong (leading "-")
// or qulonglong, null an invalid variant. Lenient: commas are optional, text after the
// first value is ignored. A null string reads as an invalid value with success.
QVariant readValue(const QString &json, bool &success);
QVariant readValue(const QString &json);

// UTF-8 text, or a null QByteArray when some member cannot be written. Infinite and NaN
// doubles are written as null, which JSON readers accept.
QByteArray writeValue(const QVariant &value, bool &success);
QByteArray writeValue(const QVariant &value);

// The string in double quotes with backslash, quote and every control character below
// U+0020 escaped: \b \f \n \r \t by name, the others as \u00XX.
QString escapeString(const QString &text);

} // namespace JsonCodec
