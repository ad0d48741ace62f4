#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlv::netio {

// Packs the DTLS records of a flight into datagrams of at most maxDatagram bytes, never
// splitting a record; a record longer than that travels alone. Trailing bytes that do not
// form a whole record go out as they are.
std::vector<std::vector<std::uint8_t>> packDtlsRecords(const std::uint8_t* bytes, std::size_t length,
                                                       std::size_t maxDatagram);

}  // namespace tlv::netio
