#pragma once

#include <memory>

#include "tlv_sdk/include/tlv_api.h"
#include "tlv_sdk/src/client/bindings/native_api/src/TLVServiceDelegate.h"

// The live engine instances by platform handle, so that a null or released handle is
// answered with an error instead of being followed.
namespace zeb::n_api {

TLVPlatformHandle registerInstance(std::shared_ptr<TLVServiceDelegate> instance);
// Empty for a handle that names no live instance. The reference keeps the instance alive
// while a call uses it.
std::shared_ptr<TLVServiceDelegate> findInstance(TLVPlatformHandle platform);
// Removes the instance; later calls with the handle find nothing.
std::shared_ptr<TLVServiceDelegate> unregisterInstance(TLVPlatformHandle platform);

// The answer to a call made with a handle that names no live instance.
zeb::sstub::TLVServiceResponse invalidHandleResponse();

}  // namespace zeb::n_api
