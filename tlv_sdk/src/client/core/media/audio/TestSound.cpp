/*
 * Turns the name of a test sound into the path of an existing file in the resources folder, or
 * throws MediaException.
 */
#include "tlv_sdk/src/client/core/media/audio/TestSound.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

#include <filesystem>

namespace tlv::media {

// An empty name selects test.wav. The explicit length 3 keeps the NUL in the set of refused
// characters; a plain literal would end before it.
std::string resolveTestSound(const std::string& name) {
    const std::string file = name.empty() ? "test.wav" : name;
    // The name comes through the API: it may only pick a sound among the resources.
    if (file == "." || file == ".." || file.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        TLV_LOG_ERROR("refusing test sound outside the resources folder: " << file);
        throw MediaException("The sample audio file must be a file name inside the resources folder",
                             error_code::kInvalidArgument);
    }
    const std::string resources = utils::getResourcesPath();
    const std::string path = resources.empty() ? file : resources + "/" + file;
    std::error_code error;
    // With the error_code overload, a failed lookup returns false and ends in the same exception
    // as a missing file.
    if (!std::filesystem::is_regular_file(path, error)) {
        throw MediaException("The sample audio file is missing. Expected path: " + path, error_code::kUnspecified);
    }
    return path;
}

}  // namespace tlv::media
