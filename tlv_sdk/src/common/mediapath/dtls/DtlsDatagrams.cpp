#include "tlv_sdk/src/common/mediapath/dtls/DtlsDatagrams.h"

namespace tlv::netio {
namespace {

constexpr std::size_t kRecordHeader = 13;  // type, version, epoch, sequence number, length

std::size_t recordLength(const std::uint8_t* bytes, std::size_t available) {
    if (available < kRecordHeader) {
        return available;
    }
    const std::size_t length = kRecordHeader + ((std::size_t{bytes[11]} << 8) | bytes[12]);
    return length <= available ? length : available;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> packDtlsRecords(const std::uint8_t* bytes, std::size_t length,
                                                       std::size_t maxDatagram) {
    std::vector<std::vector<std::uint8_t>> datagrams;
    std::size_t at = 0;
    while (at < length) {
        const std::size_t record = recordLength(bytes + at, length - at);
        if (datagrams.empty() || datagrams.back().size() + record > maxDatagram) {
            datagrams.emplace_back();
        }
        datagrams.back().insert(datagrams.back().end(), bytes + at, bytes + at + record);
        at += record;
    }
    return datagrams;
}

}  // namespace tlv::netio
