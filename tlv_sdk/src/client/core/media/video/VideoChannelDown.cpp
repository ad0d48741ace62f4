/*
 * Routes received packets to one downlink stream per SSRC and builds and removes those streams.
 * onPacket only copies a packet into a queue; the worker later calls onQueuedPacket, which looks
 * up the stream and feeds it while holding mutex_. The same mutex guards the stream map and the
 * FEC flag against the control calls, so adding, removing or changing a stream waits for the
 * packet in hand. The synchronization center has to be set before participants are added, because
 * a stream receives it once, while being built.
 */
#include "tlv_sdk/src/client/core/media/video/VideoChannelDown.h"

#include "tlv_sdk/src/client/core/media/video/VideoDownlinkPlayer.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"

#include <boost/lexical_cast.hpp>

#include <utility>

namespace tlv::media::video {
namespace {

// Concealed pictures beat a frozen one while the sender answers a key-frame request.
constexpr bool kErrorConcealment = true;

}  // namespace

std::shared_ptr<VideoChannelDown> VideoChannelDown::create(const LocalSsrcs& localSsrcs,
                                                           std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                                           std::shared_ptr<VideoChannelType> codecFamily,
                                                           std::shared_ptr<comm::MediaTransport> packetSender,
                                                           VideoDownlinkStream::Clocks clocks) {
    // The worker's callback uses the channel through a plain `this`, so the worker starts only
    // after the constructor has finished and every member exists.
    std::shared_ptr<VideoChannelDown> channel(new VideoChannelDown(
        localSsrcs, std::move(networkMonitor), std::move(codecFamily), std::move(packetSender), std::move(clocks)));
    channel->worker_.start();
    return channel;
}

VideoChannelDown::VideoChannelDown(const LocalSsrcs& localSsrcs, std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                   std::shared_ptr<VideoChannelType> codecFamily,
                                   std::shared_ptr<comm::MediaTransport> packetSender,
                                   VideoDownlinkStream::Clocks clocks)
    : localSsrcs_(localSsrcs),
      networkMonitor_(std::move(networkMonitor)),
      codecFamily_(std::move(codecFamily)),
      packetSender_(std::move(packetSender)),
      clocks_(std::move(clocks)),
      worker_("video downlink", [this](Packet& packet) { onQueuedPacket(packet); }, packetPool_) {}

VideoChannelDown::~VideoChannelDown() {
    // Comes first because the worker's callback locks mutex_ and reads streams_, which must not be
    // torn down under it.
    worker_.stop();
    std::map<std::uint32_t, std::shared_ptr<VideoDownlinkStream>> streams;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        streams.swap(streams_);
    }
    // The streams go here, outside the lock.
}

// Handed over as the channel is made, before any participant: no stream reads it yet, and
// the hand-over does not wait for the packet the worker holds the stream map for.
void VideoChannelDown::setSynchronizationCenter(std::shared_ptr<MediaSynchronizationCenter> center) {
    syncCenter_ = std::move(center);
}

void VideoChannelDown::addParticipant(std::uint32_t ssrcHigh, std::uint32_t ssrcLow, std::int64_t userId,
                                      const std::shared_ptr<FrameReceiver>& sink, bool rateControlEnabled) {
    // One lock spans both additions and the linking, so the worker never feeds a high stream whose
    // low sibling is not yet set. For SSRCs already present, addStream returns the existing
    // streams and they are linked again.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto high = addStream(ssrcHigh, userId, VideoDownlinkStream::kCameraHigh, sink, rateControlEnabled);
    const auto low = addStream(ssrcLow, userId, VideoDownlinkStream::kCameraLow, sink, rateControlEnabled);
    high->setSibling(low);
    low->setSibling(high);
}

void VideoChannelDown::addScreenParticipant(std::uint32_t ssrc, std::int64_t userId,
                                            const std::shared_ptr<FrameReceiver>& sink, bool rateControlEnabled) {
    // A screen share has a single stream, so there is no sibling to link. The lock is taken here
    // because addStream expects its caller to hold it.
    std::lock_guard<std::mutex> lock(mutex_);
    addStream(ssrc, userId, VideoDownlinkStream::kScreen, sink, rateControlEnabled);
}

void VideoChannelDown::removeParticipant(std::uint32_t ssrcHigh, std::uint32_t ssrcLow) {
    // Each call locks for itself, so the worker may handle packets between the two removals, and
    // an unknown first SSRC does not keep the second from being removed.
    removeStream(ssrcHigh);
    removeStream(ssrcLow);
}

void VideoChannelDown::removeScreenParticipant(std::uint32_t ssrc) { removeStream(ssrc); }

void VideoChannelDown::limitFrameRate(std::uint32_t ssrc) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = streams_.find(ssrc);
    if (found != streams_.end()) {
        found->second->setMaxFrameRate(kLimitedFrameRate);
    }
}

void VideoChannelDown::setMediaTransportType(MediaTransportType type) {
    // Pausing comes before locking: onQueuedPacket needs mutex_ to finish, so waiting for it with
    // the mutex held would never end. For the same reason the lock is released before the worker
    // resumes.
    worker_.pause();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [ssrc, stream] : streams_) {
            stream->setMediaTransportType(type);
        }
    }
    worker_.resume();
}

void VideoChannelDown::setStreamTransportType(std::uint32_t ssrc, MediaTransportType type) {
    // The mutex alone keeps packets away from the stream during the switch. An SSRC without a
    // stream is ignored.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = streams_.find(ssrc);
    if (found != streams_.end()) {
        found->second->setMediaTransportType(type);
    }
}

std::vector<MediaStats> VideoChannelDown::getStats(std::int64_t userId) {
    std::vector<MediaStats> stats;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [ssrc, stream] : streams_) {
        // One user can own several streams, such as both camera qualities and a screen, so the
        // whole map is searched. Streams that are not receiving add nothing.
        if (stream->userId() != userId || !stream->isReceiving()) {
            continue;
        }
        // Each stream gives up to two records, and one with timestamp 0 is left out. With both
        // camera streams receiving, a user gets at most four. The loop variable is a copy, so
        // setting the kind leaves the stream's own data alone.
        for (MediaStats record : {stream->getNetworkStats(), stream->getPlaybackStats()}) {
            if (record.timestamp != 0) {
                record.mediaKind = stream->isScreen() ? MEDIA_TYPE_SCREEN : MEDIA_TYPE_VIDEO;
                stats.push_back(record);
            }
        }
    }
    return stats;
}

// A backlog the worker could not keep up with is dropped at once, not packet by packet.
void VideoChannelDown::onPacket(const Packet& packet) {
    // The caller's packet is only borrowed for this call, while the worker reads it later, hence
    // the copy.
    std::shared_ptr<Packet> copy = packetPool_->acquire();
    copy->assign(packet);
    // `copy` is passed without a move so that it is still held here when the push is refused. The
    // refused packet is dropped along with the backlog and goes back to the pool.
    if (!worker_.push(kMaxQueuedPackets, copy)) {
        worker_.flush();
        packetPool_->release(std::move(copy));
    }
}

void VideoChannelDown::setFecAllowed(bool allowed) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (allowed == fecAllowed_) {
        return;
    }
    // The flag is stored as well as passed on, since addStream applies it to later streams. Both
    // happen under the mutex, so a stream being added meanwhile cannot miss the change.
    fecAllowed_ = allowed;
    for (const auto& [ssrc, stream] : streams_) {
        stream->setFecAllowed(allowed);
    }
}

void VideoChannelDown::setMaxFrameRate(int fps) {
    // Reaches the streams present at this moment; the value is not stored in the channel.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [ssrc, stream] : streams_) {
        stream->setMaxFrameRate(fps);
    }
}

void VideoChannelDown::setCustomValue(const std::vector<std::string>& keySections, const std::string& value) {
    // The whole key path must match, so {"fec"} alone goes to the base class.
    if (keySections != std::vector<std::string>{"fec", "allowed"}) {
        CustomConfigurable::setCustomValue(keySections, value);
        return;
    }
    // The cast accepts digits, not words: "1" gives true and "0" gives false, while "true" throws
    // boost::bad_lexical_cast.
    setFecAllowed(boost::lexical_cast<bool>(value));
}

void VideoChannelDown::onQueuedPacket(Packet& packet) {
    std::uint32_t ssrc = 0;
    // Read before locking, so a packet without a readable SSRC is dropped without holding up the
    // control calls.
    if (!utils::rtp::getRtcpSsrc(packet.data, packet.size, ssrc)) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The leading SSRC of a receiver report names whoever sent the report, not a stream to look up
    // here, so every stream is given it.
    if (utils::rtp::isRtcpReceiverReport(packet.data, packet.size)) {
        for (const auto& [streamSsrc, stream] : streams_) {
            stream->onPacket(packet);
        }
        return;
    }
    // Packets may still be queued when their stream is removed; they find no entry and are
    // dropped.
    const auto found = streams_.find(ssrc);
    if (found != streams_.end()) {
        found->second->onPacket(packet);
    }
}

// Needs mutex_ held by the caller. For an SSRC already in the map, the existing stream is returned
// unchanged and the other arguments are ignored.
std::shared_ptr<VideoDownlinkStream> VideoChannelDown::addStream(std::uint32_t ssrc, std::int64_t userId,
                                                                 VideoDownlinkStream::Kind kind,
                                                                 const std::shared_ptr<FrameReceiver>& sink,
                                                                 bool rateControlEnabled) {
    const auto existing = streams_.find(ssrc);
    if (existing != streams_.end()) {
        TLV_LOG_WARN("stream with ssrc = " << ssrc << " exists already");
        return existing->second;
    }
    // Each stream gets its own decoder and player, while the frame pool is shared by the whole
    // channel.
    auto player = VideoDownlinkPlayer::create(userId, codecFamily_->createDecoder(), sink, framePool_,
                                              kErrorConcealment);
    const VideoDownlinkStream::PayloadTypes payloadTypes{codecFamily_->getRedPayloadType(),
                                                         codecFamily_->getPayloadType(),
                                                         codecFamily_->getFecPayloadType()};
    auto stream = VideoDownlinkStream::create(ssrc, userId, kind, localSsrcFor(kind), payloadTypes, networkMonitor_,
                                              codecFamily_->createRtpPayloadDeserializer(), std::move(player), clocks_);
    // Camera streams join the user's synchronization; screen streams are left out.
    if (kind != VideoDownlinkStream::kScreen) {
        stream->setSynchronizationCenter(syncCenter_, userId);
    }
    // The callback holds its own reference to the transport instead of `this`, so it does not
    // depend on the channel's lifetime.
    stream->setRtcpSender([sender = packetSender_](const std::uint8_t* bytes, std::size_t length) {
        sender->sendPacket(bytes, static_cast<int>(length));
    });
    stream->start(rateControlEnabled);
    stream->setFecAllowed(fecAllowed_);
    // Entered last, once the stream is wired and started, so an exception in an earlier step
    // leaves no half-built stream in the map.
    streams_.emplace(ssrc, stream);
    return stream;
}

void VideoChannelDown::removeStream(std::uint32_t ssrc) {
    std::shared_ptr<VideoDownlinkStream> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = streams_.find(ssrc);
        if (found == streams_.end()) {
            TLV_LOG_ERROR("failed to remove stream with ssrc = " << ssrc);
            return;
        }
        // Moved out before the erase, so erasing the entry does not destroy the stream under the
        // lock, where the join would hold up packets for all other streams.
        removed = std::move(found->second);
        streams_.erase(found);
    }
    // `removed` goes here: its player's play-out thread is joined outside the lock.
}

std::uint32_t VideoChannelDown::localSsrcFor(VideoDownlinkStream::Kind kind) const {
    switch (kind) {
    case VideoDownlinkStream::kCameraHigh:
        return localSsrcs_.cameraHigh;
    case VideoDownlinkStream::kCameraLow:
        return localSsrcs_.cameraLow;
    case VideoDownlinkStream::kScreen:
        return localSsrcs_.screen;
    }
    // Reached only by a value outside the three listed kinds.
    return 0;
}

}  // namespace tlv::media::video
