// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// A property that must hold for every input; a violation is reported as a crash.
#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)

namespace fuzz {

// Splits an input into packets for a receiver that keeps state between them: each packet is
// a 2-byte big-endian length followed by that many bytes (fewer when the input ends first).
// Each packet gets a buffer of its own exact size, so reading past its end is caught.
template <typename Handler>
void forEachPacket(const std::uint8_t* data, std::size_t size, Handler&& handle) {
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t declared = (std::size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        const std::size_t length = declared < size - at ? declared : size - at;
        const auto packet = std::make_unique<std::uint8_t[]>(length);
        std::memcpy(packet.get(), data + at, length);
        handle(packet.get(), length);
        at += length;
    }
}

}  // namespace fuzz
