#pragma once

#include "tlv_sdk/src/client/core/media/video/FrameWithPartitions.h"
#include "tlv_sdk/src/client/core/media/video/VideoEncoderVP8.h"

#include "tests/tlv_sdk/media/video/SyntheticVideo.h"

#include <cstring>
#include <memory>
#include <vector>

// A short VP8 stream from the real encoder, for the decoder and player tests.
namespace tlv::test::encoded_video {

using media::video::Frame;
using media::video::FrameWithPartitions;
using media::video::Partition;
using media::video::VideoEncoderSettings;
using media::video::VideoEncoderVP8;

constexpr std::int64_t kStart = 1765584000000000;
constexpr std::int64_t kFrameInterval = 33333;

// An owned copy of an encoded frame (the encoder's partitions live only until its next call).
inline std::shared_ptr<FrameWithPartitions> copyOf(const FrameWithPartitions& source) {
    auto copy = std::make_shared<FrameWithPartitions>();
    copy->pts = source.pts;
    copy->duration = source.duration;
    copy->flags = source.flags;
    copy->layer = source.layer;
    copy->pictureId = source.pictureId;
    for (const auto& partition : source.partitions) {
        auto owned = std::make_shared<Partition>();
        owned->reserve(partition->length);
        std::memcpy(owned->data, partition->data, static_cast<std::size_t>(partition->length));
        owned->length = partition->length;
        owned->index = partition->index;
        owned->isLast = partition->isLast;
        copy->partitions.push_back(owned);
    }
    return copy;
}

// Encodes `count` moving 160x120 pictures; a key frame is forced at each index in `keyFrames`.
inline std::vector<std::shared_ptr<FrameWithPartitions>> encodeStream(int count, const std::vector<int>& keyFrames = {}) {
    std::int64_t now = kStart;
    VideoEncoderVP8 encoder([&now] { return now; });
    encoder.configure(VideoEncoderSettings{1, 400, 8, true, 0, 0, 2, 56});
    std::vector<std::shared_ptr<FrameWithPartitions>> stream;
    encoder.setFrameCallback([&](FrameWithPartitions& frame) { stream.push_back(copyOf(frame)); });
    Frame picture;
    picture.reset(Frame::I420, 160, 120);
    for (int i = 0; i < count; ++i) {
        picture.timestamp = kStart + (i + 1) * kFrameInterval;
        picture.duration = kFrameInterval;
        paintMovingPicture(picture, i);
        for (int key : keyFrames) {
            if (key == i) {
                now = picture.timestamp - 2000000;  // long after any earlier forced key frame
                encoder.requestKeyFrame();
            }
        }
        encoder.encode(picture);
    }
    return stream;
}

}  // namespace tlv::test::encoded_video
