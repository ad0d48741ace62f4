#pragma once

#include <cstddef>
#include <vector>

#include "tlv_sdk/src/client/core/comm/MediaEventInfo.h"
#include "tlv_sdk/src/client/core/logic/records/MediaStats.h"

namespace tlv::logic {

// Gathers one medium's statistics records for the streamer into push events. The management
// link refuses larger messages, so a further event starts whenever the next record would
// take the current one past that limit.
class StatsEventBatch {
public:
    StatsEventBatch(MediaType mediaType, MediaTransportType transportType);

    void addUplink(const media::MediaStats& stats);
    void addDownlink(const media::MediaStats& stats);
    // At least one event, uplink records first.
    std::vector<comm::MediaEventInfo> take();

private:
    template <class Record>
    void add(std::vector<Record> comm::MediaEventInfo::*list, Record record);
    comm::MediaEventInfo emptyEvent() const;

    MediaType mediaType_;
    MediaTransportType transportType_;
    std::vector<comm::MediaEventInfo> full_;
    comm::MediaEventInfo current_;
    std::size_t currentRecords_ = 0;
};

}  // namespace tlv::logic
