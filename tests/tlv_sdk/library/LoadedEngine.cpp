#include "tests/tlv_sdk/library/LoadedEngine.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace tlv::test {

void* engineFunction(const std::string& name) {
    static void* const library = dlopen(TLV_SDK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        ADD_FAILURE() << "cannot load " << TLV_SDK_LIBRARY << ": " << dlerror();
        return nullptr;
    }
    void* function = dlsym(library, name.c_str());
    EXPECT_NE(function, nullptr) << name << " is not exported";
    return function;
}

}  // namespace tlv::test
