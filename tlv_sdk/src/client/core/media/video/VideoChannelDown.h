#pragma once

#include "tlv_sdk/src/client/core/comm/MediaTransport.h"
#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"
#include "tlv_sdk/src/client/core/logic/records/MediaTypes.h"
#include "tlv_sdk/src/client/core/media/MediaSynchronizationCenter.h"
#include "tlv_sdk/src/client/core/media/control/FrameReceiver.h"
#include "tlv_sdk/src/client/core/media/video/Frame.h"
#include "tlv_sdk/src/client/core/media/video/ObjectPool.h"
#include "tlv_sdk/src/client/core/media/video/Packet.h"
#include "tlv_sdk/src/client/core/media/video/VideoChannelType.h"
#include "tlv_sdk/src/client/core/media/video/VideoDownlinkStream.h"
#include "tlv_sdk/src/client/core/media/video/WorkerThread.h"
#include "tlv_sdk/src/common/CustomConfigurable.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tlv::media::video {

class VideoNetworkMonitor;

// The receiving half of a video channel: one downlink stream per remote SSRC (two linked
// camera layers per participant, one per screen share). The transport's thread only copies
// each packet into the queue of the channel's worker (at most kMaxQueuedPackets: a full queue
// is dropped whole), which hands receiver reports to every stream and every other packet to
// the stream of its SSRC.
//
// Locks: mutex_ guards the stream map and is taken by every operation but
// setSynchronizationCenter, and by the worker for each packet; the channel takes one stream's
// lock at a time with mutex_ held, never the other way round. mutex_ is never held while waiting for the worker: setMediaTransportType
// pauses the worker before taking it.
class VideoChannelDown : public CustomConfigurable {
public:
    struct LocalSsrcs {
        std::uint32_t cameraHigh = 0;
        std::uint32_t cameraLow = 0;
        std::uint32_t screen = 0;
    };

    static constexpr std::size_t kMaxQueuedPackets = 200;
    static constexpr int kLimitedFrameRate = 15;

    // Starts the worker. Streams send their RTCP through `packetSender`.
    static std::shared_ptr<VideoChannelDown> create(const LocalSsrcs& localSsrcs,
                                                    std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                                                    std::shared_ptr<VideoChannelType> codecFamily,
                                                    std::shared_ptr<comm::MediaTransport> packetSender,
                                                    VideoDownlinkStream::Clocks clocks = {});
    ~VideoChannelDown() override;

    VideoChannelDown(const VideoChannelDown&) = delete;
    VideoChannelDown& operator=(const VideoChannelDown&) = delete;

    // Camera streams added later pair their lip sync with the user's audio there. Without the
    // lock: called once, before any participant is added, from the thread that adds them.
    void setSynchronizationCenter(std::shared_ptr<MediaSynchronizationCenter> center);
    // Decoded pictures go to `sink`, which the caller keeps alive.
    void addParticipant(std::uint32_t ssrcHigh, std::uint32_t ssrcLow, std::int64_t userId,
                        const std::shared_ptr<FrameReceiver>& sink, bool rateControlEnabled);
    void addScreenParticipant(std::uint32_t ssrc, std::int64_t userId, const std::shared_ptr<FrameReceiver>& sink,
                              bool rateControlEnabled);
    void removeParticipant(std::uint32_t ssrcHigh, std::uint32_t ssrcLow);
    void removeScreenParticipant(std::uint32_t ssrc);
    // The stream of that SSRC, if any, shows at most kLimitedFrameRate frames a second.
    void limitFrameRate(std::uint32_t ssrc);
    // Every stream starts over; packets queued meanwhile are dropped.
    void setMediaTransportType(MediaTransportType type);
    // The stream of that SSRC, if any, learns the type it is received over.
    void setStreamTransportType(std::uint32_t ssrc, MediaTransportType type);
    // The records of the user's streams that are received and have data.
    std::vector<MediaStats> getStats(std::int64_t userId);
    // From the transport's thread; the packet is copied.
    void onPacket(const Packet& packet);
    void setFecAllowed(bool allowed);
    void setMaxFrameRate(int fps);
    // "fec.allowed" with a boolean value; any other key throws LogicException 1002.
    void setCustomValue(const std::vector<std::string>& keySections, const std::string& value) override;

private:
    VideoChannelDown(const LocalSsrcs& localSsrcs, std::shared_ptr<VideoNetworkMonitor> networkMonitor,
                     std::shared_ptr<VideoChannelType> codecFamily, std::shared_ptr<comm::MediaTransport> packetSender,
                     VideoDownlinkStream::Clocks clocks);

    void onQueuedPacket(Packet& packet);
    // With mutex_ held. An SSRC that has a stream keeps it; that stream is returned.
    std::shared_ptr<VideoDownlinkStream> addStream(std::uint32_t ssrc, std::int64_t userId,
                                                   VideoDownlinkStream::Kind kind,
                                                   const std::shared_ptr<FrameReceiver>& sink, bool rateControlEnabled);
    // Takes mutex_; the stream goes once the lock is released.
    void removeStream(std::uint32_t ssrc);
    std::uint32_t localSsrcFor(VideoDownlinkStream::Kind kind) const;

    const LocalSsrcs localSsrcs_;
    const std::shared_ptr<VideoNetworkMonitor> networkMonitor_;
    const std::shared_ptr<VideoChannelType> codecFamily_;
    const std::shared_ptr<comm::MediaTransport> packetSender_;
    const VideoDownlinkStream::Clocks clocks_;
    const std::shared_ptr<ObjectPool<Packet>> packetPool_ = std::make_shared<ObjectPool<Packet>>();
    const std::shared_ptr<ObjectPool<Frame>> framePool_ = std::make_shared<ObjectPool<Frame>>();
    std::mutex mutex_;
    std::shared_ptr<MediaSynchronizationCenter> syncCenter_;
    std::map<std::uint32_t, std::shared_ptr<VideoDownlinkStream>> streams_;
    bool fecAllowed_ = false;
    WorkerThread<Packet> worker_;  // last: stopped first
};

}  // namespace tlv::media::video
