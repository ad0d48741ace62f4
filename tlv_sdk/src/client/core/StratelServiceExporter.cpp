#include "tlv_sdk/src/client/core/StratelServiceExporter.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

namespace tlv::plugin {

namespace {

using zeb::sstub::ServiceHandle;

// The service container (adapter, facade, logic thread) is not part of the library yet, so
// no service is created and every other entry point only ever meets the null handle.
int createService(zeb::sstub::ServiceMessageCallback, zeb::sstub::ServiceMessageCallback, const char*, int, void*,
                  ServiceHandle* service) {
    TLV_LOG_ERROR("Caught exception during service creation: no service is built into this library");
    *service = nullptr;
    return error_code::kInternal;
}

int nullService() {
    TLV_LOG_ERROR("Null service pointer passed");
    return -1;
}

const zeb::sstub::ServiceEntryPoints entryPoints{
    &createService,
    [](ServiceHandle) {
        TLV_LOG_ERROR("Failed to dispose service: null pointer passed");
        return -1;
    },
    [](ServiceHandle, const char*, int) { return nullService(); },
    [](ServiceHandle, const zeb::sstub::RenderRecord*) { return nullService(); },
    [](ServiceHandle, const zeb::sstub::DirectRenderRecord*) { return nullService(); },
    [](ServiceHandle, int) { return nullService(); },
    [](ServiceHandle, const TLVDrawRequest*) { return nullService(); },
    [](ServiceHandle, const std::int16_t*, int, int, int) { return nullService(); },
    [](ServiceHandle, std::int16_t*, int, int, int*) { return nullService(); },
};

}  // namespace

const zeb::sstub::ServiceEntryPoints& libraryEntryPoints() { return entryPoints; }

}  // namespace tlv::plugin

namespace zeb::sstub {

std::shared_ptr<StratelServiceStub> createLibraryStub() {
    return std::make_shared<StratelServiceStub>(tlv::plugin::libraryEntryPoints());
}

}  // namespace zeb::sstub
