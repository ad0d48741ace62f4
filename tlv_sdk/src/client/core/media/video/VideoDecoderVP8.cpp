#include "tlv_sdk/src/client/core/media/video/VideoDecoderVP8.h"

#include "tlv_sdk/src/client/core/media/video/VpxImage.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <vpx/vp8dx.h>

#include <algorithm>
#include <iterator>

namespace tlv::media::video {
namespace {

constexpr int kDeblockingLevel = 3;
constexpr long kRealtimeDeadline = 1;  // the decoder has no named constant for it

// A key frame starts with a 3-byte frame tag, the start code 9d 01 2a, then width and height:
// 14 bits each, the top 2 bits of each being a scaling hint.
constexpr std::size_t kKeyFrameHeaderSize = 10;
constexpr std::uint8_t kStartCode[] = {0x9d, 0x01, 0x2a};
constexpr int kDimensionMask = 0x3FFF;

int readDimension(const std::uint8_t* bytes) { return (bytes[0] | (bytes[1] << 8)) & kDimensionMask; }

// Asked-for features this libvpx lacks are left out rather than failing the decoder.
bool offered(vpx_codec_caps_t capability, const char* feature) {
    if (vpx_codec_get_caps(vpx_codec_vp8_dx()) & capability) {
        return true;
    }
    TLV_LOG_NOTE("VP8 decoder without " << feature << ": not offered by libvpx " << vpx_codec_version_str());
    return false;
}

}  // namespace

void VideoDecoderVP8::CodecDeleter::operator()(vpx_codec_ctx_t* codec) const {
    vpx_codec_destroy(codec);
    delete codec;
}

VideoDecoderVP8::VideoDecoderVP8() { TLV_LOG_NOTE("creating VP8 decoder: " << vpx_codec_version_str()); }

VideoDecoderVP8::~VideoDecoderVP8() = default;

void VideoDecoderVP8::init(bool errorConcealment, bool postProcessing) {
    errorConcealment_ = errorConcealment && offered(VPX_CODEC_CAP_ERROR_CONCEALMENT, "error concealment");
    postProcessing_ = postProcessing && offered(VPX_CODEC_CAP_POSTPROC, "post-processing");
    reinit();
}

void VideoDecoderVP8::reinit() {
    open();
    corruptGate_ = CorruptPictureGate(errorConcealment_);
    decodable_ = false;
    lastPictureId_ = kNoPictureId;
}

void VideoDecoderVP8::open() {
    codec_.reset();
    auto codec = std::make_unique<vpx_codec_ctx_t>();
    vpx_codec_dec_cfg_t config{};
    config.threads = 1;
    vpx_codec_flags_t flags = VPX_CODEC_USE_INPUT_FRAGMENTS;
    if (errorConcealment_) {
        flags |= VPX_CODEC_USE_ERROR_CONCEALMENT;
    }
    if (postProcessing_) {
        flags |= VPX_CODEC_USE_POSTPROC;
    }
    if (vpx_codec_dec_init(codec.get(), vpx_codec_vp8_dx(), &config, flags) != VPX_CODEC_OK) {
        TLV_LOG_ERROR("Error initialising VP8 decoder: " << vpx_codec_error(codec.get()));
        throw MediaException("Error initialising VP8 decoder", error_code::kUnspecified);
    }
    codec_.reset(codec.release());

    vp8_postproc_cfg_t postproc{};
    if (postProcessing_) {
        postproc.post_proc_flag = VP8_DEBLOCK | VP8_DEMACROBLOCK;
        postproc.deblocking_level = kDeblockingLevel;
    }
    if (vpx_codec_control(codec_.get(), VP8_SET_POSTPROC, &postproc) != VPX_CODEC_OK) {
        TLV_LOG_WARN("Cannot set post processing for VP8 decoder: " << vpx_codec_error(codec_.get()));
    }
}

DecodeStatus VideoDecoderVP8::decode(FrameWithPartitions& frame) {
    const bool keyFrame = frame.layer == FrameWithPartitions::kKeyFrameLayer;
    const auto pictureId = static_cast<std::uint16_t>(frame.pictureId);
    // Continuity modulo the width this frame's id came in: 7-bit senders wrap at 127.
    const auto pictureIdMask = static_cast<std::uint16_t>((1U << frame.pictureIdBits) - 1);
    if (lastPictureId_ != kNoPictureId && !keyFrame && pictureId != ((lastPictureId_ + 1) & pictureIdMask)) {
        decodable_ = false;
        lastPictureId_ = pictureId;
        return DecodeStatus::NotDecoded;
    }
    lastPictureId_ = pictureId;
    if (!keyFrame && !decodable_) {
        return DecodeStatus::NotDecoded;
    }

    // This libvpx refuses an end-of-frame call without fragments; there is nothing to decode anyway.
    if (frame.partitions.empty()) {
        return DecodeStatus::NoPicture;
    }
    // libvpx would allocate and clear the claimed picture, costing seconds and gigabytes.
    if (keyFrame && claimsOversizedPicture(frame)) {
        ++oversizedKeyFrames_;
        decodable_ = false;
        return DecodeStatus::NotDecoded;
    }
    const bool fed = std::all_of(frame.partitions.begin(), frame.partitions.end(),
                                 [&](const auto& partition) { return feed(frame, partition.get()); }) &&
                     feed(frame, nullptr);
    if (!fed) {
        // libvpx may keep the failed frame's fragments, pointing into buffers about to be
        // reused, in front of every later frame: start it afresh for the next key frame.
        open();
        return DecodeStatus::NotDecoded;
    }
    vpx_codec_iter_t iterator = nullptr;
    const vpx_image_t* image = vpx_codec_get_frame(codec_.get(), &iterator);
    if (image == nullptr) {
        return DecodeStatus::NoPicture;
    }
    if (!corruptGate_.admit(isCorrupted(), keyFrame)) {
        decodable_ = false;
        return DecodeStatus::NotDecoded;
    }
    deliver(*image, frame);
    decodable_ = true;
    return corruptGate_.corruptCount() != 0 ? DecodeStatus::DeliveredCorrupted : DecodeStatus::Delivered;
}

bool VideoDecoderVP8::feed(const FrameWithPartitions& frame, const Partition* partition) {
    const std::uint8_t* data = partition != nullptr ? partition->data : nullptr;
    const auto length = partition != nullptr ? static_cast<unsigned int>(partition->length) : 0U;
    if (vpx_codec_decode(codec_.get(), data, length, nullptr, kRealtimeDeadline) == VPX_CODEC_OK) {
        return true;
    }
    // The end-of-frame call has no partition of its own.
    TLV_LOG_WARN_LIMITED("VP8 decoding error: " << vpx_codec_error(codec_.get()) << ", picId = " << frame.pictureId
                                                 << ", layer = " << static_cast<int>(frame.layer) << ", partId = "
                                                 << (partition != nullptr ? partition->index : -1)
                                                 << ", size = " << length);
    decodable_ = false;
    return false;
}

bool VideoDecoderVP8::claimsOversizedPicture(const FrameWithPartitions& frame) const {
    const Partition& first = *frame.partitions.front();
    if (first.length < static_cast<std::int32_t>(kKeyFrameHeaderSize) ||
        !std::equal(std::begin(kStartCode), std::end(kStartCode), first.data + 3)) {
        return false;  // not a key frame header libvpx would accept either
    }
    const int width = readDimension(first.data + 6);
    const int height = readDimension(first.data + 8);
    if (width <= kMaxPictureSide && height <= kMaxPictureSide) {
        return false;
    }
    TLV_LOG_WARN_LIMITED("Refusing a VP8 key frame of " << width << "x" << height << ", picId = " << frame.pictureId);
    return true;
}

bool VideoDecoderVP8::isCorrupted() {
    int corrupted = 0;
    if (vpx_codec_control(codec_.get(), VP8D_GET_FRAME_CORRUPTED, &corrupted) != VPX_CODEC_OK) {
        TLV_LOG_ERROR("failed to check frame corrupted");
        return false;
    }
    return corrupted != 0;
}

void VideoDecoderVP8::deliver(const vpx_image_t& image, const FrameWithPartitions& frame) {
    if (!frameCallback_) {
        return;
    }
    Frame picture = wrapVpxImage(image, frame.pts, frame.duration);
    frameCallback_(picture);
}

}  // namespace tlv::media::video
