// DTLS records as they arrive on a media link, fed to the DTLS-SRTP transport in either role,
// and the packing of a flight into datagrams, which must keep every byte in order.
#include "tests/fuzz/support/FuzzSupport.h"

#include "tlv_sdk/src/common/mediapath/dtls/DtlsDatagrams.h"
#include "tlv_sdk/src/common/mediapath/dtls/DtlsSrtpTransport.h"

#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include <boost/asio/io_context.hpp>

#include <vector>

namespace {

constexpr std::uint8_t kClientRole = 0x01;

const tlv::netio::TlsIdentity& identity() {
    static const tlv::netio::TlsIdentity identity;
    return identity;
}

void checkPacking(const std::uint8_t* data, std::size_t size) {
    for (const std::size_t maxDatagram : {std::size_t{1}, std::size_t{100}, tlv::netio::DtlsSrtpTransport::kMaxDatagram}) {
        std::vector<std::uint8_t> joined;
        for (const auto& datagram : tlv::netio::packDtlsRecords(data, size, maxDatagram)) {
            FUZZ_CHECK(!datagram.empty());
            joined.insert(joined.end(), datagram.begin(), datagram.end());
        }
        FUZZ_CHECK(joined == std::vector<std::uint8_t>(data, data + size));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkPacking(data, size);
    if (size < 1) {
        return 0;
    }
    boost::asio::io_context ioContext;
    const auto transport = tlv::netio::DtlsSrtpTransport::create(ioContext, !(data[0] & kClientRole));
    transport->setIdentity(identity().certificate.get(), identity().key.get());
    transport->setVerifyDigest(identity().fingerprint);
    transport->send = [](const std::uint8_t*, std::size_t length) { FUZZ_CHECK(length > 0); };
    transport->resultHandler = [](const auto&) {};
    transport->start();
    ioContext.poll();
    fuzz::forEachPacket(data + 1, size - 1, [&](const std::uint8_t* packet, std::size_t length) {
        transport->handlePacket(packet, length);
        ioContext.poll();
    });
    transport->close();
    return 0;
}
