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

// Copies `trailer` and a NUL into the body after the text's own NUL, where a reader of the text
// alone never looks; nothing when it does not fit whole.
void writeTrailer(TLVString& target, std::string_view trailer);

// A cleared error record holding `code` and `message`.
void writeError(TLVError& error, int code, std::string_view message);

}  // namespace zeb::n_api
