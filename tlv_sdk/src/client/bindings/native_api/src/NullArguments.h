#pragma once

#include <initializer_list>

#include "tlv_sdk/src/client/core/logic/records/ServiceMessages.h"

// A host that loads the library gets an error, not a crash, for a required pointer left null.
namespace zeb::n_api {

bool anyNull(std::initializer_list<const void*> pointers);

// Logs the refusal and gives the answer the export's callback receives: 1002.
zeb::sstub::TLVServiceResponse nullArgumentResponse(const char* exportName);

// Logs the refusal of a call that has no callback to answer through.
void logNullArgument(const char* exportName);

}  // namespace zeb::n_api
