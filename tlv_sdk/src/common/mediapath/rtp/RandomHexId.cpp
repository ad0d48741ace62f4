#include "tlv_sdk/src/common/mediapath/rtp/RandomHexId.h"

#include "tlv_sdk/src/common/Utils.h"

namespace tlv::utils {

std::string randomHexId() {
    return bytesToHex(randomBytes(10), "");
}

}  // namespace tlv::utils
