#include "mediapath/rtp/RandomHexId.h"

#include "Utils.h"

namespace tlv::utils {

std::string randomHexId() {
    return bytesToHex(randomBytes(10), "");
}

}  // namespace tlv::utils
