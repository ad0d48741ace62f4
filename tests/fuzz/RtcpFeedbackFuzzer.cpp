// RTCP feedback about an outgoing video stream: generic NACK, PLI, SLI, FIR and the rest.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/client/core/media/video/RtcpFeedbackReceiver.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so a read past the end is caught.
    std::vector<std::uint8_t> bytes(data, data + size);
    const tlv::media::video::Packet packet(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::size_t nacks = 0;
    tlv::media::video::RtcpFeedbackReceiver receiver;
    receiver.setNackCallback([&](std::uint16_t, std::uint16_t) { ++nacks; });
    receiver.setSliCallback([](std::uint16_t first, std::uint16_t number, std::uint8_t pictureId) {
        FUZZ_CHECK(first <= 0x1FFF && number <= 0x1FFF && pictureId <= 0x3F);
    });
    receiver.setFirCallback([](std::uint8_t) {});
    receiver.setPliCallback([] {});
    const bool transportHandled = receiver.onRtpfb(packet);
    const bool payloadHandled = receiver.onPsfb(packet);
    FUZZ_CHECK(!(transportHandled && payloadHandled));
    FUZZ_CHECK(nacks == (transportHandled ? (size - 12) / 4 : 0));
    return 0;
}
