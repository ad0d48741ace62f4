#pragma once

#include <string>

namespace tlv::media {

// The file the test sound plays: `name` (empty: "test.wav") inside the resources folder set
// by the host application, or in the current directory while none is set. A name with a
// directory part, "." or ".." throws MediaException 1002; a missing file throws
// MediaException -1 "The sample audio file is missing. Expected path: " + the path.
std::string resolveTestSound(const std::string& name);

}  // namespace tlv::media
