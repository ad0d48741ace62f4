#pragma once

#include "tlv_sdk/src/client/bindings/native_api/src/ServiceStub.h"
#include "tlv_sdk/src/client/core/logic/adapter/StratelServiceContainer.h"

// The plug-in entry points of the service built into this library. They stay inside the
// library: hosts within it reach them through createLibraryStub().
namespace tlv::plugin {

const zeb::sstub::ServiceEntryPoints& libraryEntryPoints();

// createService with the given facade: checks the creator's version and builds the
// container. 0 with the service in `service`, or the failure's code with none.
int createServiceWithFacade(const logic::FacadeFactory& makeFacade, zeb::sstub::ServiceMessageCallback result,
                            zeb::sstub::ServiceMessageCallback event, const char* creatorVersion,
                            int creatorVersionLength, void* opaque, zeb::sstub::ServiceHandle* service);

}  // namespace tlv::plugin
