#include "tlv_sdk/src/common/ThreadName.h"

#include <pthread.h>

namespace tlv::utils {

void nameCurrentThread(const std::string& name) {
    constexpr std::size_t kLinuxNameLength = 15;
    pthread_setname_np(pthread_self(), name.substr(0, kLinuxNameLength).c_str());
}

}  // namespace tlv::utils
