/*
 * Publishes one participant's video as three uplink streams, each under its own SSRC: camera high,
 * camera low and screen. Captured frames come in through two frame receivers, resize the running
 * streams when the picture size changes, and are then passed to the streams, whose packets go
 * straight to the transport. A quality controller steers the rates from outside: it is fed RTCP
 * and calls back to set a bitrate, read the state of the leading layer or ask for the low layer.
 * One non-recursive mutex guards all of this; public operations and callbacks take it, and the
 * private helpers expect it to be held. Objects come from create, as the second construction step
 * needs a shared owner.
 */
#include "tlv_sdk/src/client/core/media/video/VideoChannelUp.h"

#include "tlv_sdk/src/client/core/media/video/CpuAdaptation.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/client/core/media/video/PreProcessorYuv.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelType.h"
#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/video/VideoQualityController.h"
#include "tlv_sdk/src/client/core/media/video/VideoUplinkStream.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace tlv::media::video {
namespace {

constexpr std::uint16_t kMaxPayloadSize = 1300;
constexpr std::int32_t kMinAllocatedKbps = 32;
constexpr std::int16_t kScreenCaptureFps = 10;
constexpr std::size_t kDumpedBytes = 16;
const char* const kCameraProfile = "camera";
const char* const kScreenProfile = "screen";

// What differs between a camera layer's stream and the screen's.
struct StreamKind {
    bool screen;
    std::uint32_t dropFrameThreshold;
    std::uint32_t resizeAllowed;
    std::uint32_t maxQueueDelay;  // ms
    float pacingFactor;
};

// The screen runs with resizeAllowed off and with half the camera's queue delay and pacing factor:
// 125 ms against 250 ms, 1.25 against 2.5.
constexpr StreamKind kCameraStream{false, 30, 1, 250, 2.5f};
constexpr StreamKind kScreenStream{true, 30, 0, 125, 1.25f};

// Shows at most kDumpedBytes bytes, so a large packet cannot flood the log: the bytes 0x80 and
// 0x05 give "80 05 ". setw holds for one output only and is therefore repeated, and the cast to
// int keeps a byte from being printed as a character.
std::string hexDump(const std::uint8_t* data, std::size_t length) {
    std::ostringstream dump;
    dump << std::hex << std::setfill('0');
    for (std::size_t i = 0; i < std::min(length, kDumpedBytes); ++i) {
        dump << std::setw(2) << static_cast<int>(data[i]) << ' ';
    }
    return dump.str();
}

// The height that keeps the aspect ratio aspectWidth : aspectHeight.
std::int32_t heightFor(std::int32_t width, std::int32_t aspectWidth, std::int32_t aspectHeight) {
    // Multiplying as double avoids integer overflow, and adding 0.5 rounds to the nearest line:
    // width 427 at 16:9 is 240.19 and gives 240. aspectWidth must not be zero; resizeCameraLayers
    // passes positive sizes only.
    return static_cast<std::int32_t>(static_cast<double>(width) * aspectHeight / aspectWidth + 0.5);
}

}  // namespace

// The frame is used only while onFrame runs. Its reference then moves to the caller's list, which
// leaves it to the caller when the frame is let go.
void VideoChannelUp::UplinkFrameReceiver::onSharedFrame(const std::shared_ptr<Frame>& frame, ReleaseList& released) {
    onFrame(*frame);
    released.push_back(frame);
}

// Remembers the new size, so a run of equal frames reports a change once. It has no lock of its
// own: the channel calls it with mutex_ held.
bool VideoChannelUp::UplinkFrameReceiver::sizeChanged(std::int32_t width, std::int32_t height) {
    if (width == width_ && height == height_) {
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

// Built in two steps because weak_from_this, which the callbacks need, yields nothing until a
// shared_ptr owns the channel. cpuAdaptation only serves to build the default controller; when the
// caller brings a controller, it is not used.
std::shared_ptr<VideoChannelUp> VideoChannelUp::create(
    const Ssrcs& ssrcs, const VideoStreamSettings& descriptor, std::shared_ptr<CpuUsage> cpuUsage,
    std::shared_ptr<CpuAdaptation> cpuAdaptation, std::shared_ptr<VideoNetworkMonitor> networkMonitor,
    std::shared_ptr<comm::MediaTransport> packetSender, std::weak_ptr<comm::StreamerCommunicator> mediaEventSink,
    std::shared_ptr<VideoChannelType> codecFamily, std::shared_ptr<VideoRateAdaptation> qualityController) {
    if (!qualityController) {
        qualityController = VideoQualityController::create(std::move(cpuAdaptation));
    }
    std::shared_ptr<VideoChannelUp> channel(new VideoChannelUp(ssrcs, descriptor, std::move(cpuUsage),
                                                               std::move(networkMonitor), std::move(packetSender),
                                                               std::move(mediaEventSink), std::move(qualityController)));
    channel->init(*codecFamily);
    return channel;
}

VideoChannelUp::VideoChannelUp(const Ssrcs& ssrcs, const VideoStreamSettings& descriptor,
                               std::shared_ptr<CpuUsage> cpuUsage, std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                               std::shared_ptr<comm::MediaTransport> packetSender,
                               std::weak_ptr<comm::StreamerCommunicator> mediaEventSink,
                               std::shared_ptr<VideoRateAdaptation> qualityController)
    : ssrcs_(ssrcs),
      descriptor_(descriptor),
      cpuUsage_(std::move(cpuUsage)),
      networkMonitor_(std::move(networkMonitor)),
      packetSender_(std::move(packetSender)),
      qualityController_(std::move(qualityController)),
      mediaEventSink_(std::move(mediaEventSink)) {
    // The layer table is keyed by SSRC, so the three SSRCs must differ or a later entry would
    // overwrite an earlier one. It has to be filled before init, which looks up each stream's
    // starting size here.
    const CameraLayers camera = computeCameraLayers(descriptor_);
    layers_[ssrcs_.cameraHigh] = camera.high;
    layers_[ssrcs_.cameraLow] = camera.low;
    layers_[ssrcs_.screen] = initialScreenLayer();
}

VideoChannelUp::~VideoChannelUp() {
    // No callback can enter the channel any more, since weak.lock() fails once destruction has
    // begun. The receivers are still taken off their sources, which may live on; a late frame
    // finds the channel gone and is dropped.
    qualityController_->stop();
    std::lock_guard<std::mutex> lock(mutex_);
    if (camera_) {
        camera_->removeFrameReceiver(cameraReceiver_);
    }
    if (screen_) {
        screen_->removeFrameReceiver(screenReceiver_);
    }
}

// The lock is held to the end, so a controller callback that arrives early waits until all streams
// and receivers exist.
void VideoChannelUp::init(VideoChannelType& codecFamily) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [layer, ssrc] : {std::pair{VIDEO_LAYER_CAMERA_HIGH, ssrcs_.cameraHigh},
                                      std::pair{VIDEO_LAYER_CAMERA_LOW, ssrcs_.cameraLow},
                                      std::pair{VIDEO_LAYER_SCREEN, ssrcs_.screen}}) {
        streams_[ssrc] = createUplinkStream(codecFamily, layer, ssrc);
    }
    // The channel owns the receivers, so a strong pointer inside their lambdas would form a cycle
    // and the channel would never be destroyed.
    const std::weak_ptr<VideoChannelUp> weak = weak_from_this();
    cameraReceiver_ = std::make_shared<UplinkFrameReceiver>([weak](const Frame& frame) {
        if (const auto self = weak.lock()) {
            self->onCameraFrame(frame);
        }
    });
    screenReceiver_ = std::make_shared<UplinkFrameReceiver>([weak](const Frame& frame) {
        if (const auto self = weak.lock()) {
            self->onScreenFrame(frame);
        }
    });
    installQualityCallbacks();
    // The names must be registered before startScreen or stopScreen selects a profile by them.
    qualityController_->addProfile(kCameraProfile, std::make_shared<AdaptationProfile>(AdaptationProfile{40, 47, 90, 99}));
    qualityController_->addProfile(kScreenProfile, std::make_shared<AdaptationProfile>(AdaptationProfile{99, 99, 90, 99}));
}

// Every stream gets its own encoder, serializer and pools, so the streams share no buffers from
// here. It starts at the layer's minimum bitrate; later rates come from the resize steps and from
// allocateBitrate.
std::shared_ptr<VideoUplinkStream> VideoChannelUp::createUplinkStream(VideoChannelType& codecFamily, VideoLayer layer,
                                                                      std::uint32_t ssrc) {
    const LayerConfig& config = layers_.at(ssrc);
    const StreamKind& kind = layer == VIDEO_LAYER_SCREEN ? kScreenStream : kCameraStream;
    VideoUplinkProcessor::Settings settings;
    settings.redPayloadType = codecFamily.getRedPayloadType();
    settings.mediaPayloadType = codecFamily.getPayloadType();
    settings.fecPayloadType = codecFamily.getFecPayloadType();
    settings.targetBitrate = static_cast<std::uint32_t>(minimumBitrate(config));
    settings.complexity = static_cast<std::uint32_t>(encoderCpuUsed(encoderComplexity_));
    settings.dropFrameThreshold = kind.dropFrameThreshold;
    settings.resizeAllowed = kind.resizeAllowed;
    settings.maxQueueDelay = kind.maxQueueDelay;
    settings.pacingFactor = kind.pacingFactor;
    settings.screen = kind.screen;
    const VideoUplinkStream::Configuration configuration{static_cast<std::uint16_t>(config.width),
                                                         static_cast<std::uint16_t>(config.height),
                                                         static_cast<std::uint16_t>(config.fps), kind.screen};
    auto stream = VideoUplinkStream::create(layer, ssrc, cpuUsage_, networkMonitor_,
                                            std::make_shared<ObjectPool<Frame>>(), codecFamily.createEncoder(),
                                            codecFamily.createRtpPayloadSerializer(),
                                            std::make_shared<ObjectPool<Packet>>(), settings, configuration);
    stream->setMaxPacketSize(kMaxPayloadSize);
    // Captures the transport and not the channel, so sending a packet needs no mutex_ and does not
    // keep the channel alive.
    stream->setPacketCallback([sender = packetSender_](const Packet& packet) {
        sender->sendPacket(packet.data, static_cast<int>(packet.size));
    });
    return stream;
}

// Each callback first turns the weak pointer into a strong one and then locks. That order matters
// at the end too: the lock is released before the strong pointer, which may be the last one,
// destroys the channel and its mutex. As mutex_ is not recursive, the controller must not run
// these callbacks from within a call the channel makes to it under the lock.
void VideoChannelUp::installQualityCallbacks() {
    const std::weak_ptr<VideoChannelUp> weak = weak_from_this();
    qualityController_->setCongestionCallback([weak](int active, int issue, const std::string& message) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (self->qualityIssueCallback_) {
            // Runs with mutex_ held, so the user's callback must not call back into the channel's
            // public methods on this thread; they would wait for the same lock.
            self->qualityIssueCallback_(active != 0, static_cast<QualityIssueType>(issue), message);
        }
    });
    qualityController_->setApplyCallback([weak](int totalKbps, int fps) {
        const auto self = weak.lock();
        if (!self) {
            // False tells the controller that the rate was not applied, as it does when no layer
            // it could steer is running.
            return false;
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        return self->allocateBitrate(totalKbps, fps);
    });
    qualityController_->setLayerStateCallback([weak](VideoRateAdaptation::LayerState& state) {
        if (const auto self = weak.lock()) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->fillLayerState(state);
        }
    });
    qualityController_->setBandwidthStateCallback([weak](bool sufficient) {
        if (const auto self = weak.lock()) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->onLowLayerRequest(sufficient);
        }
    });
}

void VideoChannelUp::setQualityIssueCallback(QualityIssueCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    qualityIssueCallback_ = std::move(callback);
}

// Gives at most one camera record and one screen record. The high layer stands for the camera when
// both run, and the low one then shows up only in the total: with high sending 900 and low 100,
// the camera record carries totalKbps 1000.
std::vector<MediaStats> VideoChannelUp::getStats() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::int32_t totalKbps = 0;
    for (const auto& [ssrc, stream] : streams_) {
        totalKbps += stream->getSentKbps();
    }
    std::vector<MediaStats> records;
    const auto add = [&](VideoUplinkStream& stream, MediaType kind) {
        MediaStats stats = stream.getStats();
        // A zero timestamp marks a record without data yet; it is left out.
        if (stats.timestamp != 0) {
            stats.mediaKind = kind;
            stats.totalKbps = totalKbps;
            records.push_back(stats);
        }
    };
    if (isActive(VIDEO_LAYER_CAMERA_HIGH)) {
        add(*stream(VIDEO_LAYER_CAMERA_HIGH), MEDIA_TYPE_VIDEO);
    } else if (isActive(VIDEO_LAYER_CAMERA_LOW)) {
        add(*stream(VIDEO_LAYER_CAMERA_LOW), MEDIA_TYPE_VIDEO);
    }
    if (isActive(VIDEO_LAYER_SCREEN)) {
        add(*stream(VIDEO_LAYER_SCREEN), MEDIA_TYPE_SCREEN);
    }
    return records;
}

void VideoChannelUp::setMediaTransportType(MediaTransportType type) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (type == transportType_) {
        return;
    }
    // Stored before updateLayers, which chooses the layers by it, and passed to the controller
    // before any layer is started or stopped for the new transport.
    transportType_ = type;
    qualityController_->setMediaTransportType(type);
    updateLayers();
}

void VideoChannelUp::reconfigure(const VideoStreamSettings& descriptor) {
    std::lock_guard<std::mutex> lock(mutex_);
    const CameraLayers camera = computeCameraLayers(descriptor);
    // Read before anything is stopped: below, both layers may go down, and this is then the only
    // trace that the camera was on.
    const bool cameraActive = isActive(VIDEO_LAYER_CAMERA_HIGH) || isActive(VIDEO_LAYER_CAMERA_LOW);
    // Switching adaptation changes which layer carries the camera, so both stop and the right one
    // starts afresh. With the setting unchanged, activating a layer that already runs does nothing
    // and the stream continues.
    if (cameraActive && descriptor.useAdaptation != descriptor_.useAdaptation) {
        deactivate(VIDEO_LAYER_CAMERA_LOW);
        deactivate(VIDEO_LAYER_CAMERA_HIGH);
    }
    layers_[ssrcs_.cameraHigh] = camera.high;
    layers_[ssrcs_.cameraLow] = camera.low;
    descriptor_ = descriptor;
    if (cameraActive) {
        if (!descriptor_.useAdaptation || isActive(VIDEO_LAYER_SCREEN)) {
            activateLowLayer();
        } else {
            activateHighLayer();
        }
    }
    // Stopped streams get the configured size as well, so they have it when they are started
    // later.
    for (const VideoLayer layer : {VIDEO_LAYER_CAMERA_HIGH, VIDEO_LAYER_CAMERA_LOW}) {
        const LayerConfig& config = layers_.at(ssrcOf(layer));
        stream(layer)->reconfigure(config.width, config.height, config.fps);
    }
    // Makes the next frame fit the running layers to its real size again, as the configured size
    // was just written over it.
    cameraReceiver_->resetSize();
}

void VideoChannelUp::onRequestLowVideo(bool requested) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Starts no layer by itself. The controller is asked to check, and the low layer follows only
    // when its bandwidth callback reaches onLowLayerRequest; a request of false has no effect.
    if (requested) {
        qualityController_->checkBandwidthState();
    }
}

// The camera must not be null. When a running camera is exchanged for another, the old one is
// detached and the layers carry on without a restart. The high layer is used unless the screen is
// being sent or adaptation is off; in those cases the camera has only the low one.
void VideoChannelUp::startCamera(std::shared_ptr<Camera> camera) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (camera_ && camera_ != camera) {
        camera_->removeFrameReceiver(cameraReceiver_);
    }
    camera->addFrameReceiver(cameraReceiver_);
    camera_ = std::move(camera);
    if (isActive(VIDEO_LAYER_SCREEN) || !descriptor_.useAdaptation) {
        activateLowLayer();
    } else {
        activateHighLayer();
    }
}

void VideoChannelUp::stopCamera() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (camera_) {
        camera_->removeFrameReceiver(cameraReceiver_);
        camera_.reset();
    }
    deactivate(VIDEO_LAYER_CAMERA_HIGH);
    deactivate(VIDEO_LAYER_CAMERA_LOW);
    // With the screen gone too, nothing is sent and the controller starts over; while the screen
    // runs, its state still serves that stream.
    if (!isActive(VIDEO_LAYER_SCREEN)) {
        qualityController_->restart();
    }
}

void VideoChannelUp::startScreen(std::shared_ptr<ScreenCapture> screen, std::int32_t width) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (screen_ && screen_ != screen) {
        screen_->removeFrameReceiver(screenReceiver_);
    }
    screen->addFrameReceiver(screenReceiver_);
    screen_ = std::move(screen);
    // Must be read before the high layer is stopped, or a camera that ran on that layer alone
    // would not come back as the low layer below.
    const bool cameraWasActive = isActive(VIDEO_LAYER_CAMERA_HIGH) || isActive(VIDEO_LAYER_CAMERA_LOW);
    deactivate(VIDEO_LAYER_CAMERA_HIGH);
    qualityController_->selectProfile(kScreenProfile);
    activateScreenLayer(roundUpTo8(width));
    if (cameraWasActive) {
        activateLowLayer();
    }
}

void VideoChannelUp::stopScreen() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (screen_) {
        screen_->removeFrameReceiver(screenReceiver_);
        screen_.reset();
    }
    deactivate(VIDEO_LAYER_SCREEN);
    qualityController_->selectProfile(kCameraProfile);
    // Beside the screen the camera was held to the low layer; with adaptation it now returns to
    // the high one. Without adaptation the low layer is its regular one and stays.
    if (isActive(VIDEO_LAYER_CAMERA_LOW) && descriptor_.useAdaptation) {
        deactivate(VIDEO_LAYER_CAMERA_LOW);
        activateHighLayer();
    }
    // The controller steers only the screen and the high layer, so when neither is left it begins
    // anew, even if a low layer is still being sent.
    if (!isActive(VIDEO_LAYER_CAMERA_HIGH)) {
        qualityController_->restart();
    }
}

bool VideoChannelUp::isPublishing() {
    std::lock_guard<std::mutex> lock(mutex_);
    return isActive(VIDEO_LAYER_CAMERA_HIGH) || isActive(VIDEO_LAYER_CAMERA_LOW);
}

bool VideoChannelUp::isPublishingScreen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return isActive(VIDEO_LAYER_SCREEN);
}

void VideoChannelUp::setMaxPacketSize(std::uint16_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [ssrc, stream] : streams_) {
        stream->setMaxPacketSize(bytes);
    }
}

void VideoChannelUp::onRtcpPacket(std::uint32_t ssrc, const Packet& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = streams_.find(ssrc);
    if (found == streams_.end()) {
        // The receiver's "RRCS" report comes for every local SSRC, also those not sending.
        if (!utils::rtp::isRtcpAppWithName(packet.data, packet.size, "RRCS")) {
            TLV_LOG_WARN_LIMITED("unknown packet: ssrc = " << ssrc << ", size = " << packet.size << ", ["
                                                           << static_cast<const void*>(packet.data) << "]\n"
                                                           << hexDump(packet.data, packet.size));
        }
        return;
    }
    // Late reports for a stopped layer end here, so they do not influence the rate of the layers
    // still running.
    if (!found->second->isActive()) {
        return;
    }
    qualityController_->onRtcpPacket(packet.data, packet.size);
    // The stream reads the arrival time too: its receiver reports time the round trip by it.
    found->second->onRtcpPacket(packet);
}

void VideoChannelUp::setMultipleReceivers(bool multiple) {
    std::lock_guard<std::mutex> lock(mutex_);
    multipleReceivers_ = multiple;
    updateLayers();
}

void VideoChannelUp::requestSenderReports() {
    std::lock_guard<std::mutex> lock(mutex_);
    forActiveStreams([](VideoUplinkStream& stream) { stream.refreshRtcp(); });
}

void VideoChannelUp::setFecAllowed(bool allowed) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The work sits in a separate function because setCustomValue needs it while already holding
    // mutex_; calling the public method from there would deadlock.
    setFecAllowedLocked(allowed);
}

void VideoChannelUp::setRedundantEncoding(bool enabled) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [ssrc, stream] : streams_) {
        stream->setRedEnabled(enabled);
    }
}

// Accepts "encodercomplexity" alone, or "fec" followed by "allowed", "protection", "maxdelay" or
// "burstprotection"; any other key ends in the exception below. A value that does not parse makes
// lexical_cast throw before anything is changed. For "allowed" that means "1" or "0": the word
// "true" does not parse.
void VideoChannelUp::setCustomValue(const std::vector<std::string>& keySections, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (keySections.size() == 1 && keySections[0] == "encodercomplexity") {
        setEncoderComplexity(boost::lexical_cast<std::int32_t>(value));
        return;
    }
    if (keySections.size() == 2 && keySections[0] == "fec") {
        const std::string& setting = keySections[1];
        if (setting == "allowed") {
            setFecAllowedLocked(boost::lexical_cast<bool>(value));
            return;
        }
        using Setter = void (VideoUplinkStream::*)(std::int32_t);
        const Setter setter = setting == "protection"        ? &VideoUplinkStream::setFecProtection
                              : setting == "maxdelay"        ? &VideoUplinkStream::setFecMaxDelay
                              : setting == "burstprotection" ? &VideoUplinkStream::setFecBurstProtection
                                                             : nullptr;
        if (setter) {
            const auto number = boost::lexical_cast<std::int32_t>(value);
            // Reaches only the streams running now, unlike "allowed", which is set on all three.
            forActiveStreams([setter, number](VideoUplinkStream& stream) { (stream.*setter)(number); });
            return;
        }
    }
    throw logic::LogicException("Current class instance is not configured to work with passed parameter type",
                                error_code::kInvalidArgument);
}

// init creates all three streams, so the lookup succeeds for every layer from then on. The
// reference points into the map and is to be used under mutex_.
const std::shared_ptr<VideoUplinkStream>& VideoChannelUp::stream(VideoLayer layer) const {
    return streams_.at(ssrcOf(layer));
}

std::uint32_t VideoChannelUp::ssrcOf(VideoLayer layer) const {
    switch (layer) {
        case VIDEO_LAYER_CAMERA_HIGH:
            return ssrcs_.cameraHigh;
        case VIDEO_LAYER_CAMERA_LOW:
            return ssrcs_.cameraLow;
        case VIDEO_LAYER_SCREEN:
            break;
    }
    return ssrcs_.screen;
}

bool VideoChannelUp::isActive(VideoLayer layer) const { return stream(layer)->isActive(); }

void VideoChannelUp::activateLowLayer() { activateCameraLayer(VIDEO_LAYER_CAMERA_LOW, VIDEO_LAYER_CAMERA_HIGH); }

void VideoChannelUp::activateHighLayer() { activateCameraLayer(VIDEO_LAYER_CAMERA_HIGH, VIDEO_LAYER_CAMERA_LOW); }

// A peer receives one camera layer: `other` makes way there.
void VideoChannelUp::activateCameraLayer(VideoLayer layer, VideoLayer other) {
    const std::uint32_t ssrc = ssrcOf(layer);
    // Makes the call harmless for a layer that already runs. It also returns before `other` is
    // stopped, so callers that need the other layer gone must deactivate it themselves.
    if (isActive(layer) || !layers_.at(ssrc).enabled) {
        return;
    }
    if (transportType_ == MEDIA_TRANSPORT_TYPE_UDP_P2P) {
        deactivate(other);
    }
    sendLayerEvent(comm::MEDIA_EVENT_START_VIDEO_LAYER, layer);
    stream(layer)->start();
    qualityController_->addSsrc(ssrc);
    // A resize touches running layers only, so this one may have missed the last change of size.
    // Forgetting the size lets the next camera frame set it.
    cameraReceiver_->resetSize();
}

// The width is the upper limit the caller asked for. The height stays 0 because it depends on the
// captured picture, which is known only when the first frame arrives.
void VideoChannelUp::activateScreenLayer(std::int32_t width) {
    LayerConfig& config = layers_.at(ssrcs_.screen);
    const auto& screen = stream(VIDEO_LAYER_SCREEN);
    if (screen->isActive() || !config.enabled) {
        return;
    }
    screenWidth_ = width;
    config.width = width;
    config.height = 0;
    sendLayerEvent(comm::MEDIA_EVENT_START_VIDEO_LAYER, VIDEO_LAYER_SCREEN);
    screen->reconfigure(width, 0, config.fps);
    // The starting bitrate needs the height as well, so it is left to onScreenFrame, once per
    // activation.
    screenBitratePending_ = true;
    screen->start();
    qualityController_->addSsrc(ssrcs_.screen);
    cameraReceiver_->resetSize();
    screenReceiver_->resetSize();
}

// Does nothing for a stopped layer, so callers need not check first.
void VideoChannelUp::deactivate(VideoLayer layer) {
    const auto& target = stream(layer);
    if (!target->isActive()) {
        return;
    }
    sendLayerEvent(comm::MEDIA_EVENT_STOP_VIDEO_LAYER, layer);
    target->stop();  // the network monitor forgets the SSRC there
    qualityController_->removeSsrc(ssrcOf(layer));
}

void VideoChannelUp::sendLayerEvent(int eventType, VideoLayer layer) {
    // When the sink no longer exists the event is dropped and the layer change goes on. The media
    // type is video for the screen too; the layer field tells them apart.
    if (const auto sink = mediaEventSink_.lock()) {
        comm::MediaEventInfo event;
        event.mediaType = MEDIA_TYPE_VIDEO;
        event.type = eventType;
        event.layer = layer;
        sink->sendMediaEvent(event);
    }
}

void VideoChannelUp::updateLayers() {
    // Without adaptation the low layer is the camera's only one: transport and receivers leave it.
    if (transportType_ == MEDIA_TRANSPORT_TYPE_NOT_CONNECTED || !layers_.at(ssrcs_.cameraHigh).enabled ||
        (!isActive(VIDEO_LAYER_CAMERA_HIGH) && !isActive(VIDEO_LAYER_CAMERA_LOW))) {
        return;
    }
    // Peer to peer, exactly one camera layer is kept: low beside the screen, high otherwise. Over
    // other transports the low layer is added next to high for several receivers and dropped for a
    // single one, while a camera beside the screen is left as it is.
    const bool peerToPeer = transportType_ == MEDIA_TRANSPORT_TYPE_UDP_P2P;
    if (isActive(VIDEO_LAYER_SCREEN)) {
        if (peerToPeer) {
            deactivate(VIDEO_LAYER_CAMERA_HIGH);
            activateLowLayer();
        }
    } else if (peerToPeer) {
        // Needed although activateHighLayer makes room peer to peer: if both layers were running,
        // that call would return at once because high is active, and low would go on.
        deactivate(VIDEO_LAYER_CAMERA_LOW);
        activateHighLayer();
    } else if (multipleReceivers_) {
        activateLowLayer();
    } else {
        deactivate(VIDEO_LAYER_CAMERA_LOW);
    }
}

void VideoChannelUp::onCameraFrame(const Frame& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sizes are adjusted before the frame is passed on, so the frame that brings a new size is
    // already handled with it.
    if (cameraReceiver_->sizeChanged(frame.width, frame.height)) {
        resizeCameraLayers(frame.width, frame.height);
    }
    stream(VIDEO_LAYER_CAMERA_HIGH)->onFrame(frame);
    stream(VIDEO_LAYER_CAMERA_LOW)->onFrame(frame);
}

void VideoChannelUp::resizeCameraLayers(std::int32_t frameWidth, std::int32_t frameHeight) {
    if (frameWidth <= 0 || frameHeight <= 0) {
        return;
    }
    // The descriptor gives the aspect ratio; without a size of its own the frame does.
    const bool descriptorSized = descriptor_.maxWidth > 0 && descriptor_.maxHeight > 0;
    const std::int32_t aspectWidth = descriptorSized ? descriptor_.maxWidth : frameWidth;
    const std::int32_t aspectHeight = descriptorSized ? descriptor_.maxHeight : frameHeight;
    // The picture is never widened beyond the frame: with a maximum of 1280, a frame 1920 wide is
    // sent at 1280 and one 640 wide stays at 640.
    const std::int32_t cappedWidth = descriptorSized ? std::min(frameWidth, descriptor_.maxWidth) : frameWidth;

    const LayerConfig& low = layers_.at(ssrcs_.cameraLow);
    if (low.enabled && isActive(VIDEO_LAYER_CAMERA_LOW)) {
        // With adaptation, the width is scaled so that width times height comes to about
        // kLowLayerPixels. A frame with four times that many pixels gives the factor sqrt(1/4) =
        // 0.5, so a width of 1280 becomes 640. Without adaptation this is the only camera layer
        // and takes the full capped width.
        const std::int32_t width =
            descriptor_.useAdaptation
                ? static_cast<std::int32_t>(std::sqrt(static_cast<double>(kLowLayerPixels) /
                                                      (static_cast<double>(frameWidth) * frameHeight)) *
                                                frameWidth +
                                            0.5)
                : cappedWidth;
        // The height is computed from the unrounded width, so the rounding of one side does not
        // carry over into the other.
        const LayerConfig resized{roundDimension(width), roundDimension(heightFor(width, aspectWidth, aspectHeight)),
                                  low.fps, true};
        const auto& target = stream(VIDEO_LAYER_CAMERA_LOW);
        target->reconfigure(resized.width, resized.height, resized.fps);
        // allocateBitrate does not steer this layer, so its rate is fixed here: the minimum as a
        // companion of the high layer or the screen, the maximum when it is all the camera sends.
        target->setBitrate(static_cast<std::uint32_t>(descriptor_.useAdaptation ? minimumBitrate(resized)
                                                                                 : maximumBitrate(resized)));
    }
    const LayerConfig& high = layers_.at(ssrcs_.cameraHigh);
    if (high.enabled && isActive(VIDEO_LAYER_CAMERA_HIGH)) {
        const std::int32_t width = roundDimension(cappedWidth);
        const std::int32_t height = roundDimension(heightFor(cappedWidth, aspectWidth, aspectHeight));
        stream(VIDEO_LAYER_CAMERA_HIGH)->reconfigure(width, height, high.fps);
        // The controller hears only of the layer it steers. Beside the screen, high is off, so a
        // camera resize does not replace the screen's format.
        qualityController_->setVideoFormat(width, height, high.fps);
    }
}

void VideoChannelUp::onScreenFrame(const Frame& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& screen = stream(VIDEO_LAYER_SCREEN);
    const LayerConfig& config = layers_.at(ssrcs_.screen);
    // sizeChanged comes first so that the size is recorded even if the layer is off;
    // activateScreenLayer resets it, which lets the first frame after a start pass this check.
    if (screenReceiver_->sizeChanged(frame.width, frame.height) && config.enabled && screen->isActive() &&
        frame.width > 0 && frame.height > 0) {
        const std::int32_t width = roundDimension(std::min(frame.width, screenWidth_));
        // The height the pre-processor will give the frame: the source's aspect ratio.
        const std::int32_t height = PreProcessorYuv::geometry(width, 0, frame.width, frame.height).height;
        screen->reconfigure(width, 0, config.fps);
        // Only the first frame after activation sets a rate. When the captured picture changes
        // size later, the bitrate the controller has reached is kept.
        if (screenBitratePending_) {
            screenBitratePending_ = false;
            const std::int32_t startKbps = minimumBitrate({width, height, config.fps, true});
            // A value of zero or less is skipped; a negative one would turn into a huge rate in
            // the unsigned cast.
            if (startKbps > 0) {
                screen->setBitrate(static_cast<std::uint32_t>(startKbps));
            }
        }
        qualityController_->setVideoFormat(width, height, config.fps);
    }
    screen->onFrame(frame);
}

// Applies the controller's budget to the screen if it is active, else to the high layer, and
// returns false when neither runs.
bool VideoChannelUp::allocateBitrate(std::int32_t totalKbps, std::int32_t fps) {
    const bool screenActive = isActive(VIDEO_LAYER_SCREEN);
    const VideoLayer layer = screenActive ? VIDEO_LAYER_SCREEN : VIDEO_LAYER_CAMERA_HIGH;
    const auto& target = stream(layer);
    if (!target->isActive()) {
        return false;
    }
    // A negative rate leaves the capture as it is, and an equal one is not set again.
    if (screenActive && screen_ && fps >= 0 && static_cast<float>(fps) != screen_->frameRate()) {
        screen_->setFrameRate(static_cast<float>(fps));
    }
    const LayerConfig& config = layers_.at(ssrcOf(layer));
    target->reconfigure(config.width, config.height, fps);
    const std::int32_t lowKbps = stream(VIDEO_LAYER_CAMERA_LOW)->getSentKbps();
    // The budget covers the low layer too, so what that sends is taken off first: 1000 in total
    // with 150 for low leaves 850. The floor keeps the stream alive when little remains: 150 with
    // 140 for low leaves 10, which is raised to 32.
    target->setBitrate(static_cast<std::uint32_t>(std::max(totalKbps - lowKbps, kMinAllocatedKbps)));
    return true;
}

// Describes the leading layer: the screen, else camera high, else camera low. With none running,
// the cleared state is returned. cameraKbps is the low layer's rate in every case, the same amount
// that allocateBitrate takes off the budget.
void VideoChannelUp::fillLayerState(VideoRateAdaptation::LayerState& state) const {
    state = {};
    VideoLayer layer = VIDEO_LAYER_SCREEN;
    if (!isActive(layer)) {
        layer = isActive(VIDEO_LAYER_CAMERA_HIGH) ? VIDEO_LAYER_CAMERA_HIGH : VIDEO_LAYER_CAMERA_LOW;
        if (!isActive(layer)) {
            return;
        }
    }
    const auto& source = stream(layer);
    state.inputFps = static_cast<std::int16_t>(source->getInputFrameRate());
    state.captureFps =
        layer == VIDEO_LAYER_SCREEN ? kScreenCaptureFps : static_cast<std::int16_t>(source->getFrameRate());
    state.psnr = static_cast<std::int16_t>(source->getPsnr());
    state.cameraKbps = static_cast<std::int16_t>(stream(VIDEO_LAYER_CAMERA_LOW)->getSentKbps());
}

// The controller adds and drops the low layer only beside camera high. Otherwise the low layer
// is the camera's only one (next to the screen, or without adaptation) or the camera is off.
bool VideoChannelUp::onLowLayerRequest(bool wanted) {
    // True means a layer was started or stopped; a request that is already met or does not apply
    // changes nothing and gives false.
    if (!multipleReceivers_ || transportType_ == MEDIA_TRANSPORT_TYPE_UDP_P2P || !isActive(VIDEO_LAYER_CAMERA_HIGH)) {
        return false;
    }
    if (wanted == isActive(VIDEO_LAYER_CAMERA_LOW)) {
        return false;
    }
    if (wanted) {
        activateLowLayer();
    } else {
        deactivate(VIDEO_LAYER_CAMERA_LOW);
    }
    return true;
}

void VideoChannelUp::setEncoderComplexity(std::int32_t complexity) {
    if (complexity < 0) {
        TLV_LOG_WARN("bad encoder complexity, using default 0");
        complexity = 0;
    }
    // Compared after the correction above, so a negative value while 0 is in force leaves the
    // encoders untouched. A new value goes to stopped streams too, so they start with it later.
    if (complexity == encoderComplexity_) {
        return;
    }
    encoderComplexity_ = complexity;
    for (const auto& [ssrc, stream] : streams_) {
        stream->setEncoderComplexity(encoderCpuUsed(complexity));
    }
}

void VideoChannelUp::setFecAllowedLocked(bool allowed) {
    for (const auto& [ssrc, stream] : streams_) {
        stream->setFecAllowed(allowed);
    }
}

// The action runs under mutex_ and must not call the channel's public methods.
void VideoChannelUp::forActiveStreams(const std::function<void(VideoUplinkStream&)>& action) const {
    for (const auto& [ssrc, stream] : streams_) {
        if (stream->isActive()) {
            action(*stream);
        }
    }
}

}  // namespace tlv::media::video
