/*
 * Refuses export calls that carry a null pointer: it tests the arguments, logs the export's name
 * and builds an invalid-argument response around it.
 */
#include "tlv_sdk/src/client/bindings/native_api/src/NullArguments.h"

#include <algorithm>

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace zeb::n_api {

// An empty list gives false, because any_of finds no match in an empty range.
bool anyNull(std::initializer_list<const void*> pointers) {
    return std::any_of(pointers.begin(), pointers.end(), [](const void* pointer) { return pointer == nullptr; });
}

void logNullArgument(const char* exportName) { TLV_LOG_ERROR(exportName << ": a required pointer argument is null"); }

zeb::sstub::TLVServiceResponse nullArgumentResponse(const char* exportName) {
    logNullArgument(exportName);
    zeb::sstub::TLVServiceResponse response;
    response.errorCode = tlv::error_code::kInvalidArgument;
    response.errorMessage = std::string("Null argument passed to ") + exportName;
    return response;
}

}  // namespace zeb::n_api
