// The VP8 payload descriptor at the start of a received video payload.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/common/mediapath/vp8/Vp8PayloadDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tlv::utils::vp8::PayloadDescriptor descriptor;
    const std::size_t length = tlv::utils::vp8::parsePayloadDescriptor(data, size, descriptor);
    FUZZ_CHECK(length == 0 || (length >= 3 && length <= 5 && length <= size));
    FUZZ_CHECK(descriptor.partitionIndex <= 7);
    FUZZ_CHECK(descriptor.pictureId <= 0x7FFF);
    return 0;
}
