#pragma once

#include "tlv_sdk/src/client/bindings/native_api/src/ServiceStub.h"

// The plug-in entry points of the service built into this library. They stay inside the
// library: hosts within it reach them through createLibraryStub().
namespace tlv::plugin {

const zeb::sstub::ServiceEntryPoints& libraryEntryPoints();

}  // namespace tlv::plugin
