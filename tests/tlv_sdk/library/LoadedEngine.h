#pragma once

#include <string>

// The engine library as a host uses it: loaded by path, its functions found by name.
namespace tlv::test {

// Loads the built library once for the process (it is never unloaded: its threads may outlive
// a test) and finds `name` in it; fails the test and answers null when it is not exported.
void* engineFunction(const std::string& name);

template <typename Function>
Function* engineExport(const std::string& name) {
    return reinterpret_cast<Function*>(engineFunction(name));
}

}  // namespace tlv::test

// The export of that name, typed as the header declares it.
#define TLV_EXPORT(name) ::tlv::test::engineExport<decltype(name)>(#name)
