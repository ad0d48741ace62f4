#pragma once

#include <string>

namespace tlv::utils {

// Names the calling thread after its job, so that a profile or a debugger tells the engine's
// threads apart; a new thread otherwise carries the name of the one that started it. Linux
// keeps the first 15 bytes.
void nameCurrentThread(const std::string& name);

}  // namespace tlv::utils
