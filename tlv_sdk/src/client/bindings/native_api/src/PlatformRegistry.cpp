/*
 * Keeps one process-wide table from platform handles to shared delegates, used alike for adding,
 * finding and removing them, and builds the error response for a handle that names none.
 */
#include "tlv_sdk/src/client/bindings/native_api/src/PlatformRegistry.h"

#include "tlv_sdk/src/common/HandleRegistry.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace zeb::n_api {

namespace {

tlv::utils::HandleRegistry<TLVPlatformHandle, TLVServiceDelegate>& registry() {
    // Built on the first call, and C++ makes that initialization thread-safe, so it does not
    // depend on construction order among other static objects.
    static tlv::utils::HandleRegistry<TLVPlatformHandle, TLVServiceDelegate> instances;
    return instances;
}

}  // namespace

TLVPlatformHandle registerInstance(std::shared_ptr<TLVServiceDelegate> instance) {
    return registry().add(std::move(instance));
}

std::shared_ptr<TLVServiceDelegate> findInstance(TLVPlatformHandle platform) { return registry().find(platform); }

std::shared_ptr<TLVServiceDelegate> unregisterInstance(TLVPlatformHandle platform) {
    return registry().remove(platform);
}

zeb::sstub::TLVServiceResponse invalidHandleResponse() {
    zeb::sstub::TLVServiceResponse response;
    response.errorCode = tlv::error_code::kInvalidArgument;
    response.errorMessage = "Invalid platform handle";
    return response;
}

}  // namespace zeb::n_api
