// The key that scrambles the stored passwords. Stores written with one key read back only
// with the same key, so every build sharing a settings file must agree on it.
#pragma once

#include <QtGlobal>

// The build's key (CMake option ZINDLE_SCRAMBLER_KEY), unless the environment variable
// ZINDLE_SCRAMBLER_KEY holds a 64-bit number (decimal or 0x-prefixed hexadecimal).
quint64 scramblerKey();
