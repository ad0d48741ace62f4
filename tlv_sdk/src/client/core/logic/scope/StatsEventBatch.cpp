/*
 * Turns raw media statistics into compact records and packs them into push events that fit the
 * management link. addUplink() and addDownlink() choose the record type by the batch's medium, and
 * add() appends the record to the matching list of current_, moving the event to full_ when it
 * would get too big. take() hands over the full events followed by the current one and leaves the
 * batch empty for further use.
 */
#include "tlv_sdk/src/client/core/logic/scope/StatsEventBatch.h"

#include <utility>

#include "tlv_sdk/src/client/core/comm/ManagementFrames.h"
#include "tlv_sdk/src/client/core/comm/OutgoingMessages.h"
#include "tlv_sdk/src/client/core/comm/StatsUnits.h"

namespace tlv::logic {

namespace {

using comm::toStatsKbps;
using comm::toStatsSeconds;

// Keeps the low 32 bits, the width of an SSRC in RTP: 0x100000005 becomes 5.
std::uint32_t low32(std::int64_t ssrc) {
    return static_cast<std::uint32_t>(ssrc);
}

comm::VideoUplinkStatsInfo videoUplinkRecord(const media::MediaStats& s) {
    comm::VideoUplinkStatsInfo r;
    r.ssrc = low32(s.ssrc);
    r.timestamp = toStatsSeconds(s.timestamp);
    r.layer = s.layer;
    // Of the two rates only netBps is converted; totalKbps is copied as it is.
    r.netKbps = toStatsKbps(s.netBps);
    r.totalKbps = s.totalKbps;
    r.cpu = s.cpu;
    r.totalCpu = s.totalCpu;
    r.fps = s.fps;
    r.psnr = s.psnr;
    r.rtt = s.rtt;
    r.cumulativePacketLoss = s.cumulativePacketLoss;
    r.fractionLoss = s.fractionLoss;
    r.queueDelay = s.queueDelay;
    r.width = s.width;
    r.height = s.height;
    r.processorKbps = s.valueC;
    r.interarrivalJitter = s.interarrivalJitter;
    r.processorValue = s.valueD;
    r.lastReportTime = toStatsSeconds(s.timeA);
    r.processorTime = toStatsSeconds(s.timeB);
    return r;
}

comm::VideoDownlinkStatsInfo videoDownlinkRecord(const media::MediaStats& s) {
    comm::VideoDownlinkStatsInfo r;
    r.userId = s.userId;
    r.ssrc = low32(s.ssrc);
    r.timestamp = toStatsSeconds(s.timestamp);
    r.layer = s.layer;
    r.netKbps = toStatsKbps(s.netBps);
    r.fps = s.fps;
    r.cumulativePacketLoss = s.cumulativePacketLoss;
    r.fractionLoss = s.fractionLoss;
    r.avOffset = s.avOffset;
    r.width = s.width;
    r.height = s.height;
    r.recoveryPercent2 = s.valueA;
    r.recoveryPercent1 = s.valueB;
    r.interarrivalJitter = s.interarrivalJitter;
    r.lastReportTime = toStatsSeconds(s.timeA);
    r.recoveryReportTime = toStatsSeconds(s.downlinkTime);
    return r;
}

comm::AudioUplinkStatsInfo audioUplinkRecord(const media::MediaStats& s) {
    comm::AudioUplinkStatsInfo r;
    r.ssrc = low32(s.ssrc);
    r.timestamp = toStatsSeconds(s.timestamp);
    r.netKbps = toStatsKbps(s.netBps);
    r.rtt = s.rtt;
    r.cumulativePacketLoss = s.cumulativePacketLoss;
    r.fractionLoss = s.fractionLoss;
    r.lastReportTime = toStatsSeconds(s.timeA);
    return r;
}

comm::AudioDownlinkStatsInfo audioDownlinkRecord(const media::MediaStats& s) {
    comm::AudioDownlinkStatsInfo r;
    r.userId = s.userId;
    r.ssrc = low32(s.ssrc);
    r.timestamp = toStatsSeconds(s.timestamp);
    r.netKbps = toStatsKbps(s.netBps);
    r.cumulativePacketLoss = s.cumulativePacketLoss;
    r.fractionLoss = s.fractionLoss;
    r.audioDelay = s.audioDelay;
    r.interarrivalJitter = s.interarrivalJitter;
    r.lastReportTime = toStatsSeconds(s.timeA);
    return r;
}

}  // namespace

StatsEventBatch::StatsEventBatch(MediaType mediaType, MediaTransportType transportType)
    : mediaType_(mediaType), transportType_(transportType), current_(emptyEvent()) {}

void StatsEventBatch::addUplink(const media::MediaStats& stats) {
    if (mediaType_ == MEDIA_TYPE_AUDIO) {
        add(&comm::MediaEventInfo::audioUplinkStats, audioUplinkRecord(stats));
    } else {
        add(&comm::MediaEventInfo::videoUplinkStats, videoUplinkRecord(stats));
    }
}

void StatsEventBatch::addDownlink(const media::MediaStats& stats) {
    if (mediaType_ == MEDIA_TYPE_AUDIO) {
        add(&comm::MediaEventInfo::audioDownlinkStats, audioDownlinkRecord(stats));
    } else {
        add(&comm::MediaEventInfo::videoDownlinkStats, videoDownlinkRecord(stats));
    }
}

std::vector<comm::MediaEventInfo> StatsEventBatch::take() {
    std::vector<comm::MediaEventInfo> events = std::move(full_);
    // Pushed even when nothing was added; the result is then a single event with empty lists.
    events.push_back(std::exchange(current_, emptyEvent()));
    full_.clear();
    currentRecords_ = 0;
    return events;
}

// Appends first and measures afterwards, because the limit applies to the whole built message. If
// R1 and R2 fit and R3 goes over, R3 is taken out again, the event with R1 and R2 moves to full_,
// and R3 opens a new event. The list is given as a member pointer, so the same expression then
// reaches the list of the new event.
template <class Record>
void StatsEventBatch::add(std::vector<Record> comm::MediaEventInfo::*list, Record record) {
    (current_.*list).push_back(record);
    // A record alone in its event is not measured: splitting could not make it smaller and would
    // only put an empty event into full_.
    if (currentRecords_ > 0 &&
        comm::mediaEventMessage(current_).ByteSizeLong() > comm::kMaxManagementMessageSize) {
        (current_.*list).pop_back();
        full_.push_back(std::exchange(current_, emptyEvent()));
        (current_.*list).push_back(std::move(record));
        currentRecords_ = 0;
    }
    // Counts the record just added; after a split the count goes from 0 to 1.
    ++currentRecords_;
}

comm::MediaEventInfo StatsEventBatch::emptyEvent() const {
    comm::MediaEventInfo event;
    event.mediaType = mediaType_;
    event.type = comm::MEDIA_EVENT_PUSH_STATS;
    event.eventValue = transportType_;
    return event;
}

}  // namespace tlv::logic
