// Text across the media engine's C API: TLVString holds at most 5119 bytes of UTF-8.
#pragma once

#include "tlv_sdk/include/tlv_api.h"

#include <QString>

// Longer text is cut at the last whole character that fits.
TLVString toTlvString(const QString &text);
QString fromTlvString(const TLVString &text);
// What the engine wrote after the text's own NUL (a microphone's or speaker's id is followed by
// the sound server's name of the device); empty when nothing.
QString trailerOfTlvString(const TLVString &text);
