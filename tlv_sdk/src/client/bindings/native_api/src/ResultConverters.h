#pragma once

#include <functional>

#include "tlv_sdk/include/tlv_api.h"
#include "tlv_sdk/src/client/core/logic/records/ServiceMessages.h"

// Turn a service response into the arguments of the caller's result callback, one converter
// per kind of result. A NULL callback is never called. A result that does not have the kind's
// form is delivered as a failure (-1, "Failed to parse service response. Internal error").
namespace zeb::n_api {

using ResultHandler = std::function<void(const zeb::sstub::TLVServiceResponse&)>;

ResultHandler noResult(TLVResultCallback callback, void* opaque);
ResultHandler textResult(TLVTextResultCallback callback, void* opaque);
ResultHandler integerResult(TLVIntResultCallback callback, void* opaque);
// Members of a "result" object in name order: label = the value, id = the member's name.
ResultHandler cameraListResult(TLVDeviceListCallback callback, void* opaque);
// Elements in order: label = the element, id = its position as a decimal text.
ResultHandler audioDeviceListResult(TLVDeviceListCallback callback, void* opaque);
ResultHandler screenSourcesResult(TLVScreenSourcesCallback callback, void* opaque);

}  // namespace zeb::n_api
