#pragma once

#include <string>
#include <string_view>

#include "tlv_sdk/include/tlv_api.h"

namespace zeb::n_api {

// The first `length` bytes of the body, never more than its capacity; NULs inside count.
std::string readText(const TLVString& text);

// Copies `text` and a NUL into the body. Text that does not fit is cut at 5119 bytes, before
// the UTF-8 character that would cross that limit, so no character arrives split.
void writeText(TLVString& target, std::string_view text);

// A cleared error record holding `code` and `message`.
void writeError(TLVError& error, int code, std::string_view message);

}  // namespace zeb::n_api
