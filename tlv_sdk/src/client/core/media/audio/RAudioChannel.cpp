/*
 * Joins one microphone uplink and a downlink per remote participant on a single media transport.
 * Incoming packets are sorted by SSRC: receiver reports go to the uplink's packetizer, the rest to
 * the matching downlink if its user is an allowed sender. One mutex guards the participant tables
 * and the sender filter. Device changes are handed to a callback that several methods run while
 * holding that mutex, so it must not call back into a method that locks it. Transport callbacks
 * hold weak references and do not keep the channel alive.
 */
#include "tlv_sdk/src/client/core/media/audio/RAudioChannel.h"

#include "tlv_sdk/src/client/core/media/audio/AudioCodec.h"
#include "tlv_sdk/src/client/core/media/audio/AudioDownlinkStream.h"
#include "tlv_sdk/src/client/core/media/audio/AudioNetworkMonitor.h"
#include "tlv_sdk/src/client/core/media/audio/AudioUplinkStream.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <algorithm>

namespace tlv::media {
namespace {

// Every stream of the channel codes Opus; its RTP and RTCP clock runs at 48 kHz.
constexpr int kCodecSelection = AudioCodec::kOpus;

}  // namespace

std::shared_ptr<RAudioChannel> RAudioChannel::create(std::uint32_t uplinkSsrc,
                                                     std::shared_ptr<comm::MediaTransport> transport,
                                                     std::weak_ptr<comm::StreamerCommunicator> mediaEventSink,
                                                     std::shared_ptr<WebRtc> voiceEngine,
                                                     DeviceReconfiguration reconfigureDevices,
                                                     RAudioChannelOptions options) {
    // The subscription needs weak_from_this, which is empty until a shared_ptr owns the object, so
    // it cannot happen in the constructor.
    std::shared_ptr<RAudioChannel> channel(new RAudioChannel(uplinkSsrc, std::move(transport),
                                                             std::move(mediaEventSink), std::move(voiceEngine),
                                                             std::move(reconfigureDevices), std::move(options)));
    channel->subscribe();
    return channel;
}

RAudioChannel::RAudioChannel(std::uint32_t uplinkSsrc, std::shared_ptr<comm::MediaTransport> transport,
                             std::weak_ptr<comm::StreamerCommunicator> mediaEventSink,
                             std::shared_ptr<WebRtc> voiceEngine, DeviceReconfiguration reconfigureDevices,
                             RAudioChannelOptions options)
    : uplinkSsrc_(uplinkSsrc),
      transport_(std::move(transport)),
      syncCenter_(std::make_shared<MediaSynchronizationCenter>()),
      voiceEngine_(std::move(voiceEngine)),
      reconfigureDevices_(std::move(reconfigureDevices)),
      clocks_(std::move(options.clocks)),
      monitor_(AudioNetworkMonitor::create(std::move(options.monitorTiming))),
      uplink_(std::make_shared<AudioUplinkStream>(kCodecSelection, uplinkSsrc, voiceEngine_, transport_, monitor_,
                                                  clocks_)),
      mediaEventSink_(std::move(mediaEventSink)) {}

void RAudioChannel::subscribe() {
    // The transport may still call a dying channel until the replacement handler is in place.
    const std::weak_ptr<RAudioChannel> weak = weak_from_this();
    transport_->setMediaPacketHandler([weak](const std::uint8_t* data, int length) {
        if (const auto self = weak.lock()) {
            self->onPacket(data, length);
        }
    });
    const auto onType = [weak](MediaTransportType type) {
        if (const auto self = weak.lock()) {
            self->onMediaTransportTypeChanged(type);
        }
    };
    // Listening comes before asking for the current type, so a change between the two calls is not
    // missed. Hearing the same type twice does no harm, as the handler ignores repeats.
    transport_->addTransportTypeListener(weak, onType);
    transport_->getTransportType(onType);
}

// Takes the channel apart step by step inside a try block, since an exception leaving a destructor
// would end the program. The packet handler is replaced before the streams go.
RAudioChannel::~RAudioChannel() {
    try {
        syncCenter_.reset();
        transport_->setMediaPacketHandler([](const std::uint8_t*, int) {});
        uplink_.reset();
        downlinks_.clear();
        // Its worker thread ends with it.
        monitor_.reset();
    } catch (const MediaException& failure) {
        TLV_LOG_ERROR("exception while destructing audio channel: " << failure.what());
    } catch (...) {
        TLV_LOG_ERROR("unknown exception while destructing audio channel");
    }
}

std::vector<MediaStats> RAudioChannel::uplinkStats() {
    // Without an uplink the answer is an empty list.
    return uplink_ ? uplink_->getStats() : std::vector<MediaStats>{};
}

// The table is keyed by SSRC, so a user is found by walking it. The first stream of that user
// answers, and an unknown user gets an empty list.
std::vector<MediaStats> RAudioChannel::downlinkStats(std::int64_t userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [ssrc, stream] : downlinks_) {
        if (stream->userId() == userId) {
            return stream->getStats();
        }
    }
    return {};
}

void RAudioChannel::setMediaIssueListener(MediaIssueListener listener) {
    monitor_->setMediaIssueListener(std::move(listener));
}

void RAudioChannel::onMediaEvent(const comm::MediaEventInfo&) {}

// The channel has no options of its own, so every key is refused with an exception.
void RAudioChannel::setCustomValue(const std::string&, const std::string&) {
    throw logic::LogicException("Current class instance is not configured to work with passed parameter type",
                                error_code::kInvalidArgument);
}

std::string RAudioChannel::getCustomValue(const std::string&) {
    throw logic::LogicException("Current class instance is not configured to work with passed parameter type",
                                error_code::kInvalidArgument);
}

void RAudioChannel::measureSpeechActivity(bool enabled) {
    // Runs before the downlinks are touched, so a throw leaves their observers as they were.
    // Switching off has no counterpart for the uplink, where detection stays on.
    if (enabled) {
        uplink_->enableVad();
    }
    voice::VoEAudioProcessing* processing = voiceEngine_->getVoEAudioProcessing();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [ssrc, stream] : downlinks_) {
        if (enabled) {
            processing->RegisterRxVadObserver(stream->channel(), *stream);
        } else {
            processing->DeRegisterRxVadObserver(stream->channel());
        }
    }
}

SpeechLevel RAudioChannel::speechLevel(std::int64_t userId) {
    // User id -1 stands for the local microphone; it is answered without the mutex, as the uplink
    // is not in the table.
    if (userId == -1) {
        return uplink_->getSpeechInputLevel();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [ssrc, stream] : downlinks_) {
        if (stream->userId() == userId) {
            return stream->getSpeechOutputLevel();
        }
    }
    return {};
}

void RAudioChannel::startSending() {
    // If this throws, the devices are not reconfigured.
    uplink_->startSend();
    reconfigureDevices_();
}

void RAudioChannel::stopSending() {
    // The uplink is held and not stopped, so startSending later lifts the hold.
    uplink_->mute();
    reconfigureDevices_();
}

void RAudioChannel::startPlayout() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [ssrc, stream] : downlinks_) {
        stream->startReceive();
    }
    // Called directly, so unlike adding or removing a participant, a failure here reaches the
    // caller.
    reconfigureDevices_();
}

void RAudioChannel::stopPlayout() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [ssrc, stream] : downlinks_) {
        stream->stop();
    }
    reconfigureDevices_();
}

void RAudioChannel::captureDeviceChanged() {
    // Sending is stopped and started to take up the new device, which also starts the uplink
    // statistics over.
    uplink_->restartSend();
}

void RAudioChannel::outputDeviceChanged() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [ssrc, stream] : downlinks_) {
        stream->restartPlayout();
    }
}

// Creates the downlink of one participant. Without a playout device nothing is added, and an SSRC
// already present keeps its first stream and user.
void RAudioChannel::addParticipant(std::uint32_t ssrc, std::int64_t userId, bool playing) {
    if (noPlayoutDevice_) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (downlinks_.count(ssrc) != 0) {
        TLV_LOG_WARN("participant has already been added");
        return;
    }
    auto stream = std::make_shared<AudioDownlinkStream>(uplinkSsrc_, ssrc, userId, voiceEngine_, transport_, monitor_,
                                                        kCodecSelection, clocks_);
    if (playing) {
        // Started before it is entered anywhere, so a stream that throws here leaves no trace in
        // the synchronization center or the tables.
        stream->startReceive();
    }
    syncCenter_->registerAudio(userId, stream);
    downlinks_[ssrc] = stream;
    // Both tables are filled and emptied together under the mutex; onPacket relies on that to find
    // the user of a stream.
    usersBySsrc_[ssrc] = userId;
    reconfigureDevicesLogged();
}

void RAudioChannel::removeParticipant(std::uint32_t ssrc) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = downlinks_.find(ssrc);
    if (found == downlinks_.end()) {
        TLV_LOG_WARN("Failed to find stream with ssrc: " << ssrc << " the stream was already removed?");
        return;
    }
    // Has to come before the erase, which invalidates the iterator the user id is read from.
    syncCenter_->unregisterAudio(found->second->userId());
    downlinks_.erase(found);
    usersBySsrc_.erase(ssrc);
    reconfigureDevicesLogged();
}

void RAudioChannel::setAllowedSenders(const std::set<std::int64_t>& users) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys are renegotiated when replace returns true, so a call for which it returns false costs
    // no new exchange.
    if (allowedSenders_.replace(users)) {
        transport_->renegotiateKeys();
    }
}

void RAudioChannel::onPacket(const std::uint8_t* data, int length) {
    // A negative length becomes 0; cast directly, it would turn into an enormous size.
    const auto size = static_cast<std::size_t>(std::max(length, 0));
    std::uint32_t ssrc = 0;
    if (!utils::rtp::getRtcpSsrc(data, size, ssrc)) {
        return;
    }
    // Receiver reports describe what this side sent, so they go to the uplink, before the mutex
    // and the sender filter.
    if (utils::rtp::isRtcpReceiverReport(data, size)) {
        uplink_->packetizer().onReceiverReport(data, size);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const auto user = usersBySsrc_.find(ssrc);
    // The filter applies to SSRCs with a known user. One that is in neither table passes here but
    // finds no stream below, and its packet is dropped.
    if (user != usersBySsrc_.end() && !allowedSenders_.admits(user->second)) {
        return;
    }
    const auto stream = downlinks_.find(ssrc);
    if (stream != downlinks_.end()) {
        // Delivered under the mutex, so a participant cannot be removed while its stream handles a
        // packet.
        stream->second->onPacket(data, static_cast<std::uint32_t>(size));
    }
}

// Tells the network monitor and the event sink about a new kind of transport; a repeated type
// stops at the first test.
void RAudioChannel::onMediaTransportTypeChanged(MediaTransportType type) {
    if (type == transportType_) {
        return;
    }
    monitor_->onMediaTransportTypeChanged();
    // The sink is held weakly: once it is gone no event is sent, but the new type is still
    // recorded.
    if (const auto sink = mediaEventSink_.lock()) {
        comm::MediaEventInfo event;
        event.mediaType = MEDIA_TYPE_AUDIO;
        // Any type other than direct UDP is reported as relayed.
        event.type = type == MEDIA_TRANSPORT_TYPE_UDP_P2P ? comm::MEDIA_EVENT_MEDIA_VIA_P2P
                                                          : comm::MEDIA_EVENT_MEDIA_VIA_RELAY;
        sink->sendMediaEvent(event);
    }
    transportType_ = type;
}

// Used when participants come and go, where a device failure must not undo the change already made
// to the tables. Exceptions other than MediaException still pass through.
void RAudioChannel::reconfigureDevicesLogged() {
    try {
        reconfigureDevices_();
    } catch (const MediaException&) {
        TLV_LOG_WARN("Failed to reconfigure device. App is in background mode?");
    }
}

}  // namespace tlv::media
