// RTP and RTCP packets as they arrive on a media link: the recognisers, the SSRC readers, the
// header extension reader and the receive statistics of one session.
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/RtpReceiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RtpReceiver receiver;
    fuzz::forEachPacket(data, size, [&](const std::uint8_t* packet, std::size_t length) {
        receiver.receive(packet, length);
    });
    return 0;
}
