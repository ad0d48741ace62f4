#pragma once

#include <string>

namespace tlv::utils {

// 20 lower-case hexadecimal digits from 10 random bytes; throws tlv::StratelException when
// the random source fails.
std::string randomHexId();

}  // namespace tlv::utils
