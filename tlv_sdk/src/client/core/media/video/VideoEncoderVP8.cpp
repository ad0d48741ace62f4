/*
 * Compresses I420 frames with libvpx's VP8 encoder and passes each result on as a list of
 * partitions. configure must come first: it fills config_, from which encode creates the codec on
 * the first frame and again when the frame size changes. Each encode wraps the planes, settles
 * whether a key frame is due, runs libvpx and collects its packets into currentFrame_ for the
 * callback. requestKeyFrame only sets a deadline that encode compares with the frame's timestamp,
 * so the clock and the timestamps must share one microsecond time base.
 */
#include "tlv_sdk/src/client/core/media/video/VideoEncoderVP8.h"

#include "tlv_sdk/src/client/core/media/video/VpxImage.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

#include <vpx/vp8cx.h>

#include <algorithm>
#include <random>

namespace tlv::media::video {
namespace {

constexpr std::int64_t kMinKeyFrameInterval = 1000000;  // microseconds
// libvpx caps a key frame at this percentage of the average frame's budget. At 500 kbit/s and 25
// frames per second a frame averages 20 kbit, so 600 allows 120 kbit and 100 allows 20 kbit.
constexpr unsigned int kMaxIntraBitratePct = 600;
constexpr unsigned int kForcedKeyFrameIntraBitratePct = 100;
// The long picture ID of the VP8 RTP payload format has 15 bits.
constexpr std::uint16_t kPictureIdMask = 0x7FFF;
constexpr double kMaxStoredPsnr = 32767;  // PSNR x 10 must fit a signed 16-bit field
constexpr unsigned long kRealtimeDeadline = VPX_DL_REALTIME;
constexpr unsigned int kImageAlignment = 4;

[[noreturn]] void fail(const char* message) { throw MediaException(message, error_code::kUnspecified); }

}  // namespace

// The same second gives the same ID with a given standard library, since the time is the only
// seed. The result lies in 0 to 32767, both included.
std::uint16_t VideoEncoderVP8::firstPictureId(std::int64_t seconds) {
    std::mt19937 generator(static_cast<std::mt19937::result_type>(seconds));
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, kPictureIdMask)(generator));
}

// Only for a context that was initialised: libvpx releases its internals first, then the struct
// itself is freed.
void VideoEncoderVP8::CodecDeleter::operator()(vpx_codec_ctx_t* codec) const {
    vpx_codec_destroy(codec);
    delete codec;
}

VideoEncoderVP8::VideoEncoderVP8(Clock clock) : clock_(clock ? std::move(clock) : Clock(utils::getTimeMicros)) {
    TLV_LOG_NOTE("creating VP8 encoder: " << vpx_codec_version_str());
}

VideoEncoderVP8::~VideoEncoderVP8() = default;

void VideoEncoderVP8::configure(const VideoEncoderSettings& settings) {
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config_, 0);
    config_.g_usage = 0;
    config_.g_threads = settings.threads;
    config_.g_profile = 0;
    config_.g_w = 640;
    config_.g_h = 480;
    // Timestamps and durations are passed to libvpx in microseconds.
    config_.g_timebase = {1, 1000000};
    config_.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT | VPX_ERROR_RESILIENT_PARTITIONS;
    config_.g_pass = VPX_RC_ONE_PASS;
    // With no look-ahead, a frame's output comes from the same encode call, which encodeImage
    // relies on when it stamps the output with the input's timestamp.
    config_.g_lag_in_frames = 0;
    config_.rc_dropframe_thresh = settings.dropFrameThreshold;
    config_.rc_resize_allowed = settings.resizeAllowed;
    config_.rc_end_usage = VPX_CBR;
    config_.rc_target_bitrate = settings.targetBitrate;
    config_.rc_min_quantizer = settings.minQuantizer;
    config_.rc_max_quantizer = settings.maxQuantizer;
    config_.rc_undershoot_pct = 100;
    config_.rc_overshoot_pct = 15;
    // The three buffer sizes are in milliseconds of data at the target bitrate.
    config_.rc_buf_sz = 1000;
    config_.rc_buf_initial_sz = 500;
    config_.rc_buf_optimal_sz = 600;
    // libvpx places no key frames by itself after the first frame of a codec; later ones come from
    // VPX_EFLAG_FORCE_KF.
    config_.kf_mode = VPX_KF_DISABLED;
    config_.kf_min_dist = 9999;
    config_.kf_max_dist = 9999;

    cpuUsed_ = static_cast<std::int32_t>(settings.cpuUsed);
    outputPartitions_ = settings.outputPartitions;
    // The clock's microseconds become seconds. The two zeros below drop a pending key-frame
    // request and the memory of the last forced one.
    pictureId_ = firstPictureId(clock_() / 1000000);
    keyFrameDeadline_ = 0;
    lastForcedKeyFrame_ = 0;
}

void VideoEncoderVP8::setBitrate(std::uint32_t kbps) {
    // The value is kept in config_ even without a codec or after a failure, so the next codec is
    // created with it.
    config_.rc_target_bitrate = kbps;
    if (codec_ && vpx_codec_enc_config_set(codec_.get(), &config_) != VPX_CODEC_OK) {
        TLV_LOG_WARN("Setting new bitrate for VP8 encoder failed");
    }
}

void VideoEncoderVP8::setCpuUsage(std::uint32_t cpuUsed) {
    // The speed setting is not part of config_, so it is kept here and applied again to each new
    // codec.
    cpuUsed_ = static_cast<std::int32_t>(cpuUsed);
    if (codec_ && vpx_codec_control(codec_.get(), VP8E_SET_CPUUSED, cpuUsed_) != VPX_CODEC_OK) {
        TLV_LOG_WARN("Cannot set CPU usage for VP8 encoder");
    }
}

void VideoEncoderVP8::requestKeyFrame() {
    // A pending request absorbs further ones, so its deadline does not move.
    if (keyFrameDeadline_ != 0) {
        return;
    }
    const std::int64_t now = clock_();
    keyFrameDeadline_ = now;
    // With the last forced key frame at 10000000, a request at 10400000 waits until 11000000,
    // while one at 12000000 is due at once. If the clock was set back, the negative difference
    // turns into a huge unsigned number, so the request is due now instead of far in the future.
    if (static_cast<std::uint64_t>(now - lastForcedKeyFrame_) < static_cast<std::uint64_t>(kMinKeyFrameInterval)) {
        keyFrameDeadline_ = lastForcedKeyFrame_ + kMinKeyFrameInterval;
    }
}

void VideoEncoderVP8::reset() {
    codec_.reset();
    // Assigning a new vector gives the memory back, which clear() would not. Settings, picture ID
    // and a pending key-frame request survive, and the next encode creates a new codec.
    outputBuffer_ = std::vector<std::uint8_t>();
}

void VideoEncoderVP8::createCodec(std::int32_t width, std::int32_t height) {
    // The old codec goes first; if initialisation then fails, codec_ stays empty and the next
    // encode tries again.
    codec_.reset();
    config_.g_w = static_cast<unsigned int>(width);
    config_.g_h = static_cast<unsigned int>(height);
    auto codec = std::make_unique<vpx_codec_ctx_t>();
    // Makes libvpx emit the PSNR packets that encodeImage reads.
    vpx_codec_flags_t flags = VPX_CODEC_USE_PSNR;
    if (outputPartitions_) {
        flags |= VPX_CODEC_USE_OUTPUT_PARTITION;
    }
    if (vpx_codec_enc_init(codec.get(), vpx_codec_vp8_cx(), &config_, flags) != VPX_CODEC_OK) {
        fail("Error initialising VP8 encoder");
    }
    // Ownership moves to the destroying deleter only after a successful init; before that, a
    // failure frees just the struct.
    codec_.reset(codec.release());
    applyCreationControls();
    // One byte per pixel, so 640x480 gives 307200 bytes.
    outputBuffer_.resize(static_cast<std::size_t>(static_cast<std::uint16_t>(width)) *
                         static_cast<std::uint16_t>(height));
}

void VideoEncoderVP8::applyCreationControls() {
    vpx_codec_ctx_t* codec = codec_.get();
    // A refused control is only logged, and the codec is used without it.
    const auto warnOnFailure = [](vpx_codec_err_t result, const char* warning) {
        if (result != VPX_CODEC_OK) {
            TLV_LOG_WARN(warning);
        }
    };
    warnOnFailure(vpx_codec_control(codec, VP8E_SET_CPUUSED, cpuUsed_), "Cannot set CPU usage for VP8 encoder");
    warnOnFailure(vpx_codec_control(codec, VP8E_SET_STATIC_THRESHOLD, 1U),
                  "Cannot set static threshold for VP8 encoder");
    warnOnFailure(vpx_codec_control(codec, VP8E_SET_TUNING, static_cast<int>(VP8_TUNE_SSIM)),
                  "Cannot set tuning mode to SSIM for VP8 encoder");
    // With partition output on, one token partition means two packets per frame: the first
    // partition, then the tokens.
    warnOnFailure(vpx_codec_control(codec, VP8E_SET_TOKEN_PARTITIONS, static_cast<int>(VP8_ONE_TOKENPARTITION)),
                  "Cannot set token partitions for VP8 encoder");
    warnOnFailure(vpx_codec_control(codec, VP8E_SET_MAX_INTRA_BITRATE_PCT, kMaxIntraBitratePct),
                  "Cannot set max intra bitrate for VP8 encoder");
    // Automatic alt-ref frames need look-ahead, which a lag of 0 rules out.
    warnOnFailure(vpx_codec_control(codec, VP8E_SET_ENABLEAUTOALTREF, 0U),
                  "Cannot disable auto altref mode for VP8 encoder");
    warnOnFailure(vpx_codec_control(codec, VP8E_SET_NOISE_SENSITIVITY, 0U),
                  "Cannot set noise sensitivity for VP8 encoder");
}

void VideoEncoderVP8::setMaxIntraBitrate(unsigned int percent) {
    if (vpx_codec_control(codec_.get(), VP8E_SET_MAX_INTRA_BITRATE_PCT, percent) != VPX_CODEC_OK) {
        fail("Error setting max intra bitrate");
    }
}

void VideoEncoderVP8::setActiveMap(const ActiveMap& activeMap, bool withData) {
    vpx_active_map_t map{};
    map.rows = activeMap.rows;
    map.cols = activeMap.columns;
    // A null map switches the feature off. Rows and columns are sent in both cases because libvpx
    // checks them against the frame's macroblocks, 30 by 40 for 640x480. It copies the map, so the
    // const_cast leads to no write.
    map.active_map = withData ? const_cast<unsigned char*>(activeMap.map.data()) : nullptr;
    if (vpx_codec_control(codec_.get(), VP8E_SET_ACTIVEMAP, &map) != VPX_CODEC_OK) {
        fail(withData ? "Error setting active map" : "Error resetting active map");
    }
}

bool VideoEncoderVP8::encode(const Frame& frame, const ActiveMap* activeMap) {
    // A new size means a new codec, whose first frame is a key frame.
    if (!codec_ || config_.g_w != static_cast<unsigned int>(frame.width) ||
        config_.g_h != static_cast<unsigned int>(frame.height)) {
        createCodec(frame.width, frame.height);
    }
    vpx_image_t image;
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, static_cast<unsigned int>(frame.width),
                 static_cast<unsigned int>(frame.height), kImageAlignment, frame.planes[0]);
    // vpx_img_wrap copies no pixels but derives the planes as one contiguous block; the frame's
    // own pointers and strides replace that, so padded or separate planes work.
    for (int plane = 0; plane < 3; ++plane) {
        image.planes[plane] = frame.planes[plane];
        image.stride[plane] = frame.strides[plane];
    }

    // The frame must be later than the deadline: with 11000000, a frame stamped 11000000 still
    // waits and one at 11033000 is forced. The next interval counts from the deadline, not from
    // this frame.
    const bool forceKeyFrame = keyFrameDeadline_ != 0 && keyFrameDeadline_ < frame.timestamp;
    if (forceKeyFrame) {
        frameFlags_ |= VPX_EFLAG_FORCE_KF;
        lastForcedKeyFrame_ = keyFrameDeadline_;
        keyFrameDeadline_ = 0;
        setMaxIntraBitrate(kForcedKeyFrameIntraBitratePct);
    }
    if (activeMap != nullptr) {
        setActiveMap(*activeMap, true);
    }
    const bool delivered = encodeImage(image, frame);
    // The map is meant for this frame alone; libvpx would otherwise keep applying it to later
    // ones.
    if (activeMap != nullptr) {
        setActiveMap(*activeMap, false);
    }
    // frameFlags_ outlives the call, so a bit left set would turn each following frame into a key
    // frame.
    frameFlags_ &= ~static_cast<vpx_enc_frame_flags_t>(VPX_EFLAG_FORCE_KF);
    if (forceKeyFrame) {
        setMaxIntraBitrate(kMaxIntraBitratePct);
    }
    return delivered;
}

bool VideoEncoderVP8::encodeImage(const vpx_image_t& image, const Frame& frame) {
    // The buffer is set again for each frame, so output starts at its beginning and overwrites the
    // previous frame's bytes. This is what ends the life of borrowed partitions.
    vpx_fixed_buf_t destination{outputBuffer_.data(), outputBuffer_.size()};
    if (vpx_codec_set_cx_data_buf(codec_.get(), &destination, 0, 0) != VPX_CODEC_OK) {
        fail("Error setting output buffer for VP8 encoder");
    }
    // libvpx refuses a duration of 0; a picture of unknown duration lasts one tick.
    const auto duration = std::max<unsigned long>(static_cast<std::uint32_t>(frame.duration), 1);
    if (vpx_codec_encode(codec_.get(), &image, frame.timestamp, duration, frameFlags_, kRealtimeDeadline) !=
        VPX_CODEC_OK) {
        TLV_LOG_WARN("VP8 encoding error: " << vpx_codec_error(codec_.get()));
        return false;
    }

    currentFrame_.reset();
    std::uint16_t partitionIndex = 0;
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(codec_.get(), &iterator)) {
        // A PSNR of 38.46 is stored as 385: times 10 is 384.6, and the added 0.5 rounds it before
        // truncation.
        if (packet->kind == VPX_CODEC_PSNR_PKT) {
            // psnr[1] is the luma plane's.
            currentFrame_.psnr = static_cast<std::uint16_t>(std::min(packet->data.psnr.psnr[1] * 10, kMaxStoredPsnr) + 0.5);
            continue;
        }
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT) {
            continue;
        }
        // The pointer comes from the packet because libvpx returns its own memory when the data
        // does not fit the buffer set above.
        auto* bytes = static_cast<std::uint8_t*>(packet->data.frame.buf);
        if (partitionIndex == 0) {
            // Only the first partition starts with the VP8 frame header, whose lowest bit is 0 for
            // a key frame and 1 for an inter frame.
            currentFrame_.layer = bytes[0] & 0x01;
            currentFrame_.duration = static_cast<std::uint32_t>(packet->data.frame.duration);
            currentFrame_.flags = packet->data.frame.flags;
            currentFrame_.pts = frame.timestamp;
            currentFrame_.pictureId = pictureId_;
        }
        auto partition = std::make_shared<Partition>();
        partition->borrow(bytes, static_cast<std::int32_t>(packet->data.frame.sz));
        partition->index = partitionIndex;
        currentFrame_.partitions.push_back(std::move(partition));
        // Each partition but the last carries this flag. Without partition output the frame is a
        // single packet, which counts as the last at once.
        if (packet->data.frame.flags & VPX_FRAME_IS_FRAGMENT) {
            ++partitionIndex;
            continue;
        }
        deliverPreview();
        currentFrame_.partitions.back()->isLast = 1;
        if (frameCallback_) {
            frameCallback_(currentFrame_);
        }
        // The ID wraps from 32767 to 0 and moves on only after a delivered frame, so a dropped one
        // leaves no gap.
        pictureId_ = (pictureId_ + 1) & kPictureIdMask;
        return true;
    }
    return false;  // libvpx dropped the frame
}

void VideoEncoderVP8::deliverPreview() {
    if (!previewCallback_) {
        return;
    }
    // Needs currentFrame_ filled from the first partition, since the preview takes its timestamp
    // and duration from there. A missing preview does not hold up the encoded frame.
    const vpx_image_t* image = vpx_codec_get_preview_frame(codec_.get());
    if (image == nullptr) {
        return;
    }
    Frame preview = wrapVpxImage(*image, currentFrame_.pts, currentFrame_.duration);
    previewCallback_(preview);
}

}  // namespace tlv::media::video
