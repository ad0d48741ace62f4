/*
 * Resolves the library's functions at run time: the first call opens the shared object, and later
 * calls reuse that one handle for their own dlsym lookup.
 */
#include "tests/tlv_sdk/library/LoadedEngine.h"

#include "tests/support/TestPaths.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace tlv::test {

void* engineFunction(const std::string& name) {
    static const std::string path = test_paths::built("tlv_sdk/libtlv_sdk.so");
    // RTLD_NOW binds undefined symbols here, so a missing one fails the load, not a later call.
    static void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
        return nullptr;
    }
    void* function = dlsym(library, name.c_str());
    EXPECT_NE(function, nullptr) << name << " is not exported";
    return function;
}

}  // namespace tlv::test
