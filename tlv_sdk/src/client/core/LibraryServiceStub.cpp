// Apart from the entry points, so that a test program can bind the C API to a stub of its own.
#include "tlv_sdk/src/client/core/StratelServiceExporter.h"

namespace zeb::sstub {

std::shared_ptr<StratelServiceStub> createLibraryStub() {
    return std::make_shared<StratelServiceStub>(tlv::plugin::libraryEntryPoints());
}

}  // namespace zeb::sstub
