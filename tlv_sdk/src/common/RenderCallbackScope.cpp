#include "tlv_sdk/src/common/RenderCallbackScope.h"

namespace tlv::utils {
namespace {

thread_local int renderCallbacksEntered = 0;

}  // namespace

RenderCallbackScope::RenderCallbackScope() {
    ++renderCallbacksEntered;
}

RenderCallbackScope::~RenderCallbackScope() {
    --renderCallbacksEntered;
}

bool RenderCallbackScope::active() {
    return renderCallbacksEntered > 0;
}

}  // namespace tlv::utils
