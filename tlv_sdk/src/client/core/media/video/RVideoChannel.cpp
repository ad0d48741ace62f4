/*
 * Joins the sending and receiving halves of a call's video to one transport, the capture devices
 * and the monitors of CPU and network. Incoming packets enter at onPacket(): RTP goes to the
 * downlink if its sender is allowed, RTCP is routed to either half. Publishing acquires a camera
 * or screen, starts the uplink on it and announces the layers. mutex_ guards devices,
 * participants, receivers and permissions, while listenersMutex_ guards the two listeners.
 * Callbacks hold the channel weakly, so create() has to build it and then subscribe.
 */
#include "tlv_sdk/src/client/core/media/video/RVideoChannel.h"

#include "tlv_sdk/src/client/core/media/camera/CameraErrorHandler.h"
#include "tlv_sdk/src/client/core/media/video/CpuAdaptation.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"
#include "tlv_sdk/src/client/core/media/video/ReceiverCoding.h"
#include "tlv_sdk/src/client/core/media/video/RtcpRouting.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelDown.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelType.h"
#include "tlv_sdk/src/client/core/media/video/VideoLayers.h"
#include "tlv_sdk/src/client/core/media/video/VideoNetworkMonitor.h"

#include "tlv_sdk/src/common/CustomConfigurable.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/PropertyKey.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/WeakHandler.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <algorithm>

namespace tlv::media::video {
namespace {

// Counts the channel as a user of the camera, but only of one that captures.
bool useWhileCapturing(Camera& camera) {
    // On true the caller holds one use of the camera and owes it a release(). On false nothing is
    // held: either acquire() failed, or its use was given back because the camera delivers no
    // pictures.
    try {
        camera.acquire();
    } catch (const MediaException& error) {
        TLV_LOG_ERROR("camera did not start: " << error.what());
        return false;
    }
    if (camera.isCapturing()) {
        return true;
    }
    camera.release();
    return false;
}

// Frame rate caps for received video, switched by onCpuOverload().
constexpr int kOverloadedFrameRate = 15;
constexpr int kNormalFrameRate = 30;

[[noreturn]] void throwUnknownKey() {
    throw logic::LogicException("Current class instance is not configured to work with passed parameter type",
                                error_code::kInvalidArgument);
}

}  // namespace

std::shared_ptr<RVideoChannel> RVideoChannel::create(std::shared_ptr<VideoChannelType> codecFamily,
                                                     std::weak_ptr<MediaController> mediaController,
                                                     std::shared_ptr<comm::MediaTransport> transport,
                                                     std::weak_ptr<comm::StreamerCommunicator> mediaEventSink,
                                                     const Ssrcs& ssrcs, const VideoStreamSettings& descriptor,
                                                     RVideoChannelOptions options) {
    // Built in two steps because weak_from_this() yields an empty pointer until a shared_ptr owns
    // the object, so the constructor could not subscribe.
    std::shared_ptr<RVideoChannel> channel(new RVideoChannel(std::move(codecFamily), std::move(mediaController),
                                                             std::move(transport), std::move(mediaEventSink), ssrcs,
                                                             descriptor, std::move(options)));
    channel->subscribe();
    return channel;
}

// Members are initialised in the order the class declares them, not in the order listed here.
// cpuUsage_, cpuAdaptation_ and networkMonitor_ must therefore be declared before the uplink and
// downlink that receive them.
RVideoChannel::RVideoChannel(std::shared_ptr<VideoChannelType> codecFamily,
                             std::weak_ptr<MediaController> mediaController,
                             std::shared_ptr<comm::MediaTransport> transport,
                             std::weak_ptr<comm::StreamerCommunicator> mediaEventSink, const Ssrcs& ssrcs,
                             const VideoStreamSettings& descriptor, RVideoChannelOptions options)
    : codecFamily_(std::move(codecFamily)),
      ssrcs_(ssrcs),
      mediaController_(std::move(mediaController)),
      transport_(std::move(transport)),
      mediaEventSink_(std::move(mediaEventSink)),
      cpuUsage_(options.cpuUsage ? std::move(options.cpuUsage) : CpuUsage::create()),
      cpuAdaptation_(CpuAdaptation::create(cpuUsage_)),
      networkMonitor_(VideoNetworkMonitor::create(std::move(options.monitorTiming))),
      uplink_(VideoChannelUp::create(ssrcs_, descriptor, cpuUsage_, cpuAdaptation_, networkMonitor_, transport_,
                                     mediaEventSink_, codecFamily_)),
      downlink_(VideoChannelDown::create({ssrcs_.cameraHigh, ssrcs_.cameraLow, ssrcs_.screen}, networkMonitor_,
                                         codecFamily_, transport_)),
      autoFec_(descriptor.autoFec) {}

// The transport keeps its handlers after the channel went: they hold the channel weakly.
void RVideoChannel::subscribe() {
    const std::weak_ptr<RVideoChannel> weak = weak_from_this();
    transport_->setMediaPacketHandler(utils::weakHandler(weak, &RVideoChannel::onPacket));
    const auto onType = utils::weakHandler(weak, &RVideoChannel::onMediaTransportTypeChanged);
    // The listener is registered before the current type is requested, so a change in between is
    // not lost. An answer that repeats the known type is ignored in onMediaTransportTypeChanged().
    transport_->addTransportTypeListener(weak, onType);
    transport_->getMaxPacketSize([weak](int bytes) {
        if (const auto self = weak.lock()) {
            self->uplink_->setMaxPacketSize(static_cast<std::uint16_t>(bytes));
        }
    });
    transport_->getTransportType(onType);
    // Kept as a member because releaseCamera() must remove the same handler object that
    // acquireCamera() added.
    cameraErrorHandler_ = std::make_shared<CameraErrorHandler>(utils::weakHandler(weak, &RVideoChannel::onCameraError));
    const auto onIssue = utils::weakHandler(weak, &RVideoChannel::onMediaIssue);
    cpuUsage_->setQualityIssueCallback(onIssue);
    cpuUsage_->setHighLoadCallback(utils::weakHandler(weak, &RVideoChannel::onCpuOverload));
    networkMonitor_->setMediaIssueListener(onIssue);
}

// Weak handlers can no longer lock the channel at this point, so late callbacks do nothing. An
// exception that left a destructor would end the program, hence the catch-all. Members not reset
// because of one are still destroyed afterwards.
RVideoChannel::~RVideoChannel() {
    try {
        releaseCamera();
        releaseScreen();
        cpuUsage_.reset();
        cpuAdaptation_.reset();
        uplink_.reset();
        downlink_.reset();
        // The last holder of the network monitor: its worker thread ends here.
        networkMonitor_.reset();
    } catch (const MediaException& failure) {
        TLV_LOG_ERROR("Exception while stopping video channel: " << failure.what());
    } catch (const std::exception& failure) {
        TLV_LOG_ERROR("Unknown exception in video channel: " << failure.what());
    } catch (...) {
        TLV_LOG_ERROR("Unknown exception in video channel");
    }
}

void RVideoChannel::setSynchronizationCenter(std::shared_ptr<MediaSynchronizationCenter> center) {
    downlink_->setSynchronizationCenter(std::move(center));
}

std::vector<MediaStats> RVideoChannel::uplinkStats() { return uplink_->getStats(); }

std::vector<MediaStats> RVideoChannel::downlinkStats(std::int64_t userId) { return downlink_->getStats(userId); }

// Issues reach the listener by two routes: the uplink calls it directly, while CPU and network
// issues go through onMediaIssue(), which reads the stored copy.
void RVideoChannel::setMediaIssueListener(MediaIssueListener listener) {
    {
        std::lock_guard<std::mutex> lock(listenersMutex_);
        issueListener_ = listener;
    }
    uplink_->setQualityIssueCallback(std::move(listener));
}

void RVideoChannel::onMediaEvent(const comm::MediaEventInfo& event) {
    if (event.type == comm::MEDIA_EVENT_REQUEST_LOW_VIDEO) {
        uplink_->onRequestLowVideo(event.lowVideo);
    }
}

// The first section of the key picks the half and the remaining subkey is passed to it. A key with
// a single section is rejected before the half is looked at.
void RVideoChannel::setCustomValue(const std::string& key, const std::string& value) {
    const std::vector<std::string> sections = logic::propertyKeySections(key);
    if (sections.size() < 2) {
        throw logic::LogicException("Key is too short to get subkey", error_code::kInvalidArgument);
    }
    const std::string subkey = popSubkey(sections);
    if (sections[0] == "uplink") {
        uplink_->setByKey(subkey, value);
    } else if (sections[0] == "downlink") {
        downlink_->setByKey(subkey, value);
    } else {
        throwUnknownKey();
    }
}

std::string RVideoChannel::getCustomValue(const std::string&) { throwUnknownKey(); }

void RVideoChannel::setMediaFailureListener(MediaFailureListener listener) {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    failureListener_ = std::move(listener);
}

void RVideoChannel::reconfigure(std::shared_ptr<const VideoStreamSettings> settings) {
    // Checked first, so an empty configuration changes nothing.
    if (!settings) {
        throw MediaException("Cannot reconfigure the video channel as the configuration given is empty",
                             error_code::kInvalidArgument);
    }
    uplink_->reconfigure(*settings);
    std::lock_guard<std::mutex> lock(mutex_);
    autoFec_ = settings->autoFec;
    // The receivers did not change, but autoFec_ decides whether their FEC setting reaches the
    // uplink, so it is applied again.
    updateReceivers();
}

void RVideoChannel::startCamera() {
    // The camera is acquired before the uplink is entered. If that throws, the uplink is not
    // started and no layers are announced.
    uplink_->startCamera(acquireCamera());
    announceLayers();
}

void RVideoChannel::stopCamera() {
    // The uplink stops first, so it is not left working with a camera the channel has given up.
    uplink_->stopCamera();
    releaseCamera();
}

bool RVideoChannel::isPublishing() { return uplink_->isPublishing(); }

void RVideoChannel::startScreen(const std::string& windowId, int nativeWidth) {
    // While a screen is already held, acquireScreen() returns it and ignores `windowId`; switching
    // to another window takes a stopScreen() first.
    uplink_->startScreen(acquireScreen(windowId), nativeWidth);
    announceLayers();
}

void RVideoChannel::stopScreen() {
    uplink_->stopScreen();
    releaseScreen();
}

bool RVideoChannel::isPublishingScreen() { return uplink_->isPublishingScreen(); }

void RVideoChannel::addParticipant(std::uint32_t ssrcLayer0, std::uint32_t ssrcLayer1, std::int64_t userId,
                                   std::shared_ptr<VideoSink> sink, bool streamerFlag) {
    downlink_->addParticipant(ssrcLayer0, ssrcLayer1, userId, sink, streamerFlag);
    // Someone who joins while the CPU is short starts with limited streams instead of waiting for
    // the next load report.
    if (!cpuAdaptation_->hasCpuHeadroom()) {
        downlink_->limitFrameRate(ssrcLayer0);
        downlink_->limitFrameRate(ssrcLayer1);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::uint32_t ssrc : {ssrcLayer0, ssrcLayer1}) {
        watchStreamTransport(ssrc);
        // isAllowed() refuses SSRCs missing from this map. Filling it last means media from the
        // participant is not passed on until the downlink knows the streams.
        usersBySsrc_[ssrc] = userId;
    }
}

void RVideoChannel::removeParticipant(std::uint32_t ssrcLayer0, std::uint32_t ssrcLayer1) {
    downlink_->removeParticipant(ssrcLayer0, ssrcLayer1);
    std::lock_guard<std::mutex> lock(mutex_);
    usersBySsrc_.erase(ssrcLayer0);
    usersBySsrc_.erase(ssrcLayer1);
}

void RVideoChannel::addScreenParticipant(std::uint32_t ssrc, std::int64_t userId, std::shared_ptr<VideoSink> sink,
                                         bool streamerFlag) {
    downlink_->addScreenParticipant(ssrc, userId, sink, streamerFlag);
    if (!cpuAdaptation_->hasCpuHeadroom()) {
        downlink_->limitFrameRate(ssrc);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    watchStreamTransport(ssrc);
    usersBySsrc_[ssrc] = userId;
}

void RVideoChannel::removeScreenParticipant(std::uint32_t ssrc) {
    downlink_->removeScreenParticipant(ssrc);
    std::lock_guard<std::mutex> lock(mutex_);
    usersBySsrc_.erase(ssrc);
}

void RVideoChannel::addReceiver(std::int64_t userId, bool streamerFlag) {
    std::lock_guard<std::mutex> lock(mutex_);
    // emplace() keeps an existing entry, so adding the same user again neither changes the stored
    // flag nor raises the count.
    receivers_.emplace(userId, streamerFlag);
    // The uplink is called with mutex_ held here and in removeReceiver(), so it must not call back
    // into a method that locks it.
    uplink_->setMultipleReceivers(receivers_.size() > 1);
    uplink_->requestSenderReports();
    updateReceivers();
}

void RVideoChannel::removeReceiver(std::int64_t userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing an unknown user changes nothing. Going from two receivers to one switches the
    // multiple-receiver mode off again.
    receivers_.erase(userId);
    uplink_->setMultipleReceivers(receivers_.size() > 1);
    updateReceivers();
}

void RVideoChannel::setAllowedSenders(const std::set<std::int64_t>& users) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys are renegotiated only when replace() returns true.
    if (allowedSenders_.replace(users)) {
        transport_->renegotiateKeys();
    }
}

// Takes RTP and RTCP alike, and the SSRC is read before the two are told apart. A packet without a
// readable SSRC is dropped, and a negative length counts as empty.
void RVideoChannel::onPacket(const std::uint8_t* data, int length) {
    // The packet only borrows the transport's bytes for this call.
    Packet packet(const_cast<std::uint8_t*>(data), static_cast<std::uint32_t>(std::max(length, 0)));
    // Stamped on arrival, before any routing, so both halves see the same receive time.
    packet.pts = static_cast<std::uint64_t>(utils::getTimeMicros());
    std::uint32_t ssrc = 0;
    if (!utils::rtp::getRtcpSsrc(packet.data, packet.size, ssrc)) {
        return;
    }
    if (utils::rtp::isRtcp(packet.data, packet.size)) {
        onRtcp(packet, ssrc);
    } else if (isAllowed(ssrc)) {
        downlink_->onPacket(packet);
    }
}

// One packet can yield several deliveries, possibly to both halves. Permission is checked for each
// delivery's own SSRC, so a refused one does not hold back the others.
void RVideoChannel::onRtcp(const Packet& packet, std::uint32_t senderSsrc) {
    const auto deliveries =
        routeRtcp(packet.data, packet.size, senderSsrc, {ssrcs_.cameraHigh, ssrcs_.cameraLow, ssrcs_.screen});
    for (const RtcpDelivery& delivery : deliveries) {
        if (delivery.onlyIfAllowed && !isAllowed(delivery.ssrc)) {
            continue;
        }
        if (delivery.half == RtcpDelivery::Half::Uplink) {
            uplink_->onRtcpPacket(delivery.ssrc, packet);
        } else {
            downlink_->onPacket(packet);
        }
    }
}

void RVideoChannel::onMediaTransportTypeChanged(MediaTransportType type) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Repeated reports of the same type stop here, which spares the peer a duplicate event.
        // The lock is dropped before the halves and the monitor are called.
        if (type == transportType_) {
            return;
        }
        transportType_ = type;
    }
    uplink_->setMediaTransportType(type);
    downlink_->setMediaTransportType(type);
    networkMonitor_->onMediaTransportTypeChanged();
    // Any type other than direct UDP is announced as relayed.
    sendMediaEvent(type == MEDIA_TRANSPORT_TYPE_UDP_P2P ? comm::MEDIA_EVENT_MEDIA_VIA_P2P
                                                        : comm::MEDIA_EVENT_MEDIA_VIA_RELAY);
    uplink_->requestSenderReports();
}

// Takes none of the channel's locks; watchStreamTransport() requests the type with mutex_ held.
void RVideoChannel::onStreamTransportType(std::uint32_t ssrc, MediaTransportType type) {
    downlink_->setStreamTransportType(ssrc, type);
}

void RVideoChannel::onCpuOverload(bool overloaded) {
    downlink_->setMaxFrameRate(overloaded ? kOverloadedFrameRate : kNormalFrameRate);
}

// An issue reported before anyone listens is dropped.
void RVideoChannel::onMediaIssue(bool active, QualityIssueType issue, const std::string& message) {
    MediaIssueListener listener;
    {
        std::lock_guard<std::mutex> lock(listenersMutex_);
        // Copied under the lock and called outside it, so a listener may replace itself or take
        // its time without blocking other threads.
        listener = issueListener_;
    }
    if (listener) {
        listener(active, issue, message);
    }
}

// The listener gets the code alone; the message goes only to the log.
void RVideoChannel::onCameraError(int code, const std::string& message) {
    TLV_LOG_ERROR("camera error: " << code << " " << message);
    reportFailure(MEDIA_TYPE_VIDEO, code);
}

void RVideoChannel::reportFailure(MediaType kind, int code) {
    MediaFailureListener listener;
    {
        std::lock_guard<std::mutex> lock(listenersMutex_);
        listener = failureListener_;
    }
    if (listener) {
        listener(kind, code);
    }
}

// The channel's own SSRCs pass without the lock. Any other must belong to a known participant
// whose user is among the allowed senders, so an unknown SSRC is refused.
bool RVideoChannel::isAllowed(std::uint32_t ssrc) {
    if (ssrc == ssrcs_.cameraHigh || ssrc == ssrcs_.cameraLow || ssrc == ssrcs_.screen) {
        return true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto user = usersBySsrc_.find(ssrc);
    return user != usersBySsrc_.end() && allowedSenders_.admits(user->second);
}

void RVideoChannel::sendMediaEvent(comm::MediaEventKind type) {
    // When the sink is gone the event is dropped.
    if (const auto sink = mediaEventSink_.lock()) {
        comm::MediaEventInfo event;
        event.mediaType = MEDIA_TYPE_VIDEO;
        event.type = type;
        // The list names the same three layers whether the camera or the screen was started.
        if (type == comm::MEDIA_EVENT_AVAILABLE_LAYERS) {
            event.availableLayers = {VIDEO_LAYER_CAMERA_HIGH, VIDEO_LAYER_CAMERA_LOW, VIDEO_LAYER_SCREEN};
        }
        sink->sendMediaEvent(event);
    }
}

void RVideoChannel::announceLayers() { sendMediaEvent(comm::MEDIA_EVENT_AVAILABLE_LAYERS); }

// With mutex_ held: the transport answers on its own thread.
void RVideoChannel::watchStreamTransport(std::uint32_t ssrc) {
    const std::weak_ptr<RVideoChannel> weak = weak_from_this();
    transport_->getTransportType([weak, ssrc](MediaTransportType type) {
        // The answer may come after the channel is gone, and is then ignored.
        if (const auto self = weak.lock()) {
            self->onStreamTransportType(ssrc, type);
        }
    });
}

// The channel holds at most one use of the camera however often this is called, and
// releaseCamera() returns that one. camera_ is set last, so a failed attempt leaves it empty and
// the next call tries again.
std::shared_ptr<Camera> RVideoChannel::acquireCamera() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (camera_) {
        return camera_;
    }
    const auto controller = mediaController_.lock();
    if (!controller) {
        throw MediaException("App disposal already started or app not initialized yet", error_code::kInternal);
    }
    auto camera = controller->getCamera();
    if (!camera || !useWhileCapturing(*camera)) {
        throw MediaException(
            "Cannot acquire camera. Is it working? Is it in use by different application? Close the other "
            "application or select different camera.",
            error_code::kNoCamera);
    }
    camera->addErrorHandler(cameraErrorHandler_);
    camera_ = std::move(camera);
    return camera_;
}

void RVideoChannel::releaseCamera() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Makes a second release harmless, such as stopCamera() followed by the destructor.
    if (camera_) {
        camera_->removeErrorHandler(cameraErrorHandler_);
        camera_->release();
        camera_.reset();
    }
}

std::shared_ptr<ScreenCapture> RVideoChannel::acquireScreen(const std::string& sourceId) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (screen_) {
        return screen_;
    }
    const auto controller = mediaController_.lock();
    auto screen = controller ? controller->getScreenCapture() : nullptr;
    if (!screen) {
        throw MediaException("Cannot acquire screen.", error_code::kUnspecified);
    }
    // The listener is copied when capture starts, so one set later does not hear from a capture
    // already running. This is the one place that holds both mutexes; take mutex_ first anywhere
    // else that needs the two.
    MediaFailureListener listener;
    {
        std::lock_guard<std::mutex> listenersLock(listenersMutex_);
        listener = failureListener_;
    }
    // The capture thread reports its end straight to the listener.
    screen->startCapture(sourceId, [listener](std::int32_t kind, std::int32_t code) {
        if (listener) {
            listener(static_cast<MediaType>(kind), code);
        }
    });
    // Stored only after startCapture() returned, so a throw there leaves no screen to be handed
    // out by the next call.
    screen_ = std::move(screen);
    return screen_;
}

// The capture thread never takes this channel's lock, so joining it here is safe. A failed
// stop still lets the capturer go.
void RVideoChannel::releaseScreen() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::shared_ptr<ScreenCapture> screen = std::move(screen_);
    screen_.reset();
    if (screen) {
        screen->stopCapture();
    }
}

// Call with mutex_ held, as it reads receivers_ and autoFec_. Without autoFec_ the uplink's FEC
// setting is left as it is, while the downlink and the redundant encoding still follow the
// receivers.
void RVideoChannel::updateReceivers() {
    const ReceiverCoding coding = codingForReceivers(receivers_);
    if (autoFec_) {
        uplink_->setFecAllowed(coding.fec);
    }
    downlink_->setFecAllowed(coding.fec);
    uplink_->setRedundantEncoding(coding.redundantEncoding);
}

}  // namespace tlv::media::video
