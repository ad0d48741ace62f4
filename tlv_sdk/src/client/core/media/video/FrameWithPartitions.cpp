#include "tlv_sdk/src/client/core/media/video/FrameWithPartitions.h"

namespace tlv::media::video {

Partition::~Partition() {
    if (!borrowed) {
        delete[] data;
    }
}

void Partition::reserve(std::int32_t n) {
    if (!borrowed && capacity >= n) {
        return;
    }
    // Allocated before the old buffer goes, so a failed allocation leaves the partition intact.
    auto* fresh = new std::uint8_t[static_cast<std::size_t>(n)];
    if (!borrowed) {
        delete[] data;
    }
    data = fresh;
    capacity = n;
    borrowed = 0;
}

void Partition::borrow(std::uint8_t* bytes, std::int32_t size) {
    if (!borrowed) {
        delete[] data;
    }
    data = bytes;
    capacity = length = size;
    borrowed = 1;
}

void FrameWithPartitions::reset() {
    pts = 0;
    duration = 0;
    flags = 0;
    layer = 0;
    pictureId = -1;
    pictureIdBits = 15;
    psnr = 0;
    rtpTimestamp = 0;
    partial = 0;
    partitions.clear();  // keeps the list's capacity for the next frame
}

}  // namespace tlv::media::video
