#include "tlv_sdk/src/client/bindings/native_api/src/PlatformRegistry.h"

#include <map>
#include <mutex>

#include "tlv_sdk/src/common/StratelException.h"

namespace zeb::n_api {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<TLVPlatformHandle, std::shared_ptr<TLVServiceDelegate>> instances;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

TLVPlatformHandle registerInstance(std::shared_ptr<TLVServiceDelegate> instance) {
    const auto handle = reinterpret_cast<TLVPlatformHandle>(instance.get());
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().instances[handle] = std::move(instance);
    return handle;
}

std::shared_ptr<TLVServiceDelegate> findInstance(TLVPlatformHandle platform) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    const auto found = registry().instances.find(platform);
    return found == registry().instances.end() ? nullptr : found->second;
}

std::shared_ptr<TLVServiceDelegate> unregisterInstance(TLVPlatformHandle platform) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    const auto found = registry().instances.find(platform);
    if (found == registry().instances.end()) {
        return nullptr;
    }
    auto instance = std::move(found->second);
    registry().instances.erase(found);
    return instance;
}

zeb::sstub::TLVServiceResponse invalidHandleResponse() {
    zeb::sstub::TLVServiceResponse response;
    response.errorCode = tlv::error_code::kInvalidArgument;
    response.errorMessage = "Invalid platform handle";
    return response;
}

}  // namespace zeb::n_api
