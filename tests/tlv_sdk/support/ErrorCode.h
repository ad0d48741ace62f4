// The engine's error code a call throws, for tests of the error paths.
#pragma once

#include "tlv_sdk/src/common/StratelException.h"

#include <functional>

namespace tlv::test {

// The code of the StratelException the call throws, 0 when it returns.
inline int codeOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const StratelException &error) {
        return error.code();
    }
    return 0;
}

}  // namespace tlv::test
