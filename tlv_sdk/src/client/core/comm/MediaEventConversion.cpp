#include "tlv_sdk/src/client/core/comm/MediaEventConversion.h"

namespace tlv::comm {

namespace {

void toProto(const VideoUplinkStatsInfo& info, VideoUplinkStats& message) {
    message.set_ssrc(info.ssrc);
    message.set_timestamp(info.timestamp);
    message.set_layer(info.layer);
    message.set_netkbps(info.netKbps);
    message.set_totalkbps(info.totalKbps);
    message.set_cpu(info.cpu);
    message.set_totalcpu(info.totalCpu);
    message.set_fps(info.fps);
    message.set_psnr(info.psnr);
    message.set_rtt(info.rtt);
    message.set_cumulativepacketloss(info.cumulativePacketLoss);
    message.set_fractionloss(info.fractionLoss);
    message.set_queuedelay(info.queueDelay);
    message.set_width(info.width);
    message.set_height(info.height);
    message.set_processorkbps(info.processorKbps);
    message.set_interarrivaljitter(info.interarrivalJitter);
    message.set_processorvalue(info.processorValue);
    message.set_lastreporttime(info.lastReportTime);
    message.set_processortime(info.processorTime);
}

VideoUplinkStatsInfo fromProto(const VideoUplinkStats& message) {
    VideoUplinkStatsInfo info;
    info.ssrc = message.ssrc();
    info.timestamp = message.timestamp();
    info.layer = message.layer();
    info.netKbps = message.netkbps();
    info.totalKbps = message.totalkbps();
    info.cpu = message.cpu();
    info.totalCpu = message.totalcpu();
    info.fps = message.fps();
    info.psnr = message.psnr();
    info.rtt = message.rtt();
    info.cumulativePacketLoss = message.cumulativepacketloss();
    info.fractionLoss = message.fractionloss();
    info.queueDelay = message.queuedelay();
    info.width = message.width();
    info.height = message.height();
    info.processorKbps = message.processorkbps();
    info.interarrivalJitter = message.interarrivaljitter();
    info.processorValue = message.processorvalue();
    info.lastReportTime = message.lastreporttime();
    info.processorTime = message.processortime();
    return info;
}

void toProto(const VideoDownlinkStatsInfo& info, VideoDownlinkStats& message) {
    message.set_userid(static_cast<std::uint64_t>(info.userId));
    message.set_ssrc(info.ssrc);
    message.set_timestamp(info.timestamp);
    message.set_layer(info.layer);
    message.set_netkbps(info.netKbps);
    message.set_fps(info.fps);
    message.set_downlinkvalue7(0);
    message.set_cumulativepacketloss(info.cumulativePacketLoss);
    message.set_fractionloss(info.fractionLoss);
    message.set_downlinkvalue10(info.downlinkValue10);
    message.set_avoffset(info.avOffset);
    message.set_width(info.width);
    message.set_height(info.height);
    message.set_recoverypercent2(info.recoveryPercent2);
    message.set_recoverypercent1(info.recoveryPercent1);
    message.set_interarrivaljitter(info.interarrivalJitter);
    message.set_lastreporttime(info.lastReportTime);
    message.set_recoveryreporttime(info.recoveryReportTime);
}

VideoDownlinkStatsInfo fromProto(const VideoDownlinkStats& message) {
    VideoDownlinkStatsInfo info;
    info.userId = static_cast<std::int64_t>(message.userid());
    info.ssrc = message.ssrc();
    info.timestamp = message.timestamp();
    info.layer = message.layer();
    info.netKbps = message.netkbps();
    info.fps = message.fps();
    info.cumulativePacketLoss = message.cumulativepacketloss();
    info.fractionLoss = message.fractionloss();
    info.avOffset = message.avoffset();
    info.width = message.width();
    info.height = message.height();
    info.recoveryPercent2 = message.recoverypercent2();
    info.recoveryPercent1 = message.recoverypercent1();
    info.interarrivalJitter = message.interarrivaljitter();
    info.lastReportTime = message.lastreporttime();
    info.recoveryReportTime = message.recoveryreporttime();
    return info;
}

void toProto(const AudioUplinkStatsInfo& info, AudioUplinkStats& message) {
    message.set_ssrc(info.ssrc);
    message.set_timestamp(info.timestamp);
    message.set_netkbps(info.netKbps);
    message.set_rtt(info.rtt);
    message.set_cumulativepacketloss(info.cumulativePacketLoss);
    message.set_fractionloss(info.fractionLoss);
    message.set_uplinkvalue7(info.uplinkValue7);
    message.set_lastreporttime(info.lastReportTime);
}

AudioUplinkStatsInfo fromProto(const AudioUplinkStats& message) {
    AudioUplinkStatsInfo info;
    info.ssrc = message.ssrc();
    info.timestamp = message.timestamp();
    info.netKbps = message.netkbps();
    info.rtt = message.rtt();
    info.cumulativePacketLoss = message.cumulativepacketloss();
    info.fractionLoss = message.fractionloss();
    info.uplinkValue7 = message.uplinkvalue7();
    info.lastReportTime = message.lastreporttime();
    return info;
}

void toProto(const AudioDownlinkStatsInfo& info, AudioDownlinkStats& message) {
    message.set_userid(static_cast<std::uint64_t>(info.userId));
    message.set_ssrc(info.ssrc);
    message.set_timestamp(info.timestamp);
    message.set_netkbps(info.netKbps);
    message.set_downlinkvalue5(0);
    message.set_cumulativepacketloss(info.cumulativePacketLoss);
    message.set_fractionloss(info.fractionLoss);
    message.set_audiodelay(info.audioDelay);
    message.set_interarrivaljitter(info.interarrivalJitter);
    message.set_downlinkvalue10(0);
    message.set_lastreporttime(info.lastReportTime);
}

AudioDownlinkStatsInfo fromProto(const AudioDownlinkStats& message) {
    AudioDownlinkStatsInfo info;
    info.userId = static_cast<std::int64_t>(message.userid());
    info.ssrc = message.ssrc();
    info.timestamp = message.timestamp();
    info.netKbps = message.netkbps();
    info.cumulativePacketLoss = message.cumulativepacketloss();
    info.fractionLoss = message.fractionloss();
    info.audioDelay = message.audiodelay();
    info.interarrivalJitter = message.interarrivaljitter();
    info.lastReportTime = message.lastreporttime();
    return info;
}

template <typename Info, typename Repeated>
void appendAll(const std::vector<Info>& infos, Repeated& repeated) {
    for (const Info& info : infos) {
        toProto(info, *repeated.Add());
    }
}

template <typename Repeated, typename Info>
void readAll(const Repeated& repeated, std::vector<Info>& infos) {
    for (const auto& message : repeated) {
        infos.push_back(fromProto(message));
    }
}

void statsToProto(const MediaEventInfo& info, MediaEvent& message) {
    message.set_statsparam(info.eventValue);
    if (message.mediatype() == VIDEO) {
        MediaEventPushVideoStats& push = *message.mutable_pushvideostats();
        appendAll(info.videoUplinkStats, *push.mutable_uplink());
        appendAll(info.videoDownlinkStats, *push.mutable_downlink());
    } else {
        MediaEventPushAudioStats& push = *message.mutable_pushaudiostats();
        appendAll(info.audioUplinkStats, *push.mutable_uplink());
        appendAll(info.audioDownlinkStats, *push.mutable_downlink());
    }
}

void statsFromProto(const MediaEvent& message, MediaEventInfo& info) {
    if (message.mediatype() == VIDEO) {
        readAll(message.pushvideostats().uplink(), info.videoUplinkStats);
        readAll(message.pushvideostats().downlink(), info.videoDownlinkStats);
    } else {
        readAll(message.pushaudiostats().uplink(), info.audioUplinkStats);
        readAll(message.pushaudiostats().downlink(), info.audioDownlinkStats);
    }
}

}  // namespace

void toProto(const MediaEventInfo& info, MediaEvent& message) {
    message.set_mediatype(info.mediaType != MEDIA_TYPE_AUDIO ? VIDEO : AUDIO);
    if (!MediaEvent::MediaEventType_IsValid(info.type)) {
        return;
    }
    message.set_type(static_cast<MediaEvent::MediaEventType>(info.type));
    switch (info.type) {
    case MEDIA_EVENT_SET_VIDEO_BITRATE:
        message.mutable_setvideobitrate()->set_bitrate(info.bitrate);
        break;
    case MEDIA_EVENT_START_VIDEO_LAYER:
    case MEDIA_EVENT_STOP_VIDEO_LAYER:
        message.mutable_updatevideolayer()->set_layer(info.layer);
        break;
    case MEDIA_EVENT_REQUEST_LOW_VIDEO:
        message.mutable_requestlowvideo()->set_lowvideo(info.lowVideo ? 1 : 0);
        break;
    case MEDIA_EVENT_PUSH_STATS:
        statsToProto(info, message);
        break;
    case MEDIA_EVENT_SET_ALLOWED_USERS: {
        auto& userIds = *message.mutable_allowedusers()->mutable_userids();
        userIds.Add(info.allowedUsers.begin(), info.allowedUsers.end());
        break;
    }
    case MEDIA_EVENT_AVAILABLE_LAYERS: {
        auto& layers = *message.mutable_availablelayers()->mutable_layers();
        layers.Add(info.availableLayers.begin(), info.availableLayers.end());
        break;
    }
    default:  // relay and peer-to-peer notices carry no payload
        break;
    }
}

MediaEventInfo fromProto(const MediaEvent& message) {
    MediaEventInfo info;
    info.mediaType = static_cast<tlv::MediaType>(message.mediatype());
    info.type = message.type();
    info.eventValue = message.statsparam();
    switch (info.type) {
    case MEDIA_EVENT_SET_VIDEO_BITRATE:
        info.bitrate = message.setvideobitrate().bitrate();
        break;
    case MEDIA_EVENT_START_VIDEO_LAYER:
    case MEDIA_EVENT_STOP_VIDEO_LAYER:
        info.layer = message.updatevideolayer().layer();
        break;
    case MEDIA_EVENT_REQUEST_LOW_VIDEO:
        // The flag is one byte wide: only the low 8 bits of the value count.
        info.lowVideo = (message.requestlowvideo().lowvideo() & 0xFFu) != 0;
        break;
    case MEDIA_EVENT_PUSH_STATS:
        statsFromProto(message, info);
        break;
    case MEDIA_EVENT_SET_ALLOWED_USERS:
        info.allowedUsers.insert(message.allowedusers().userids().begin(),
                                 message.allowedusers().userids().end());
        break;
    case MEDIA_EVENT_AVAILABLE_LAYERS:
        // Only the low 8 bits of each value count.
        for (const std::uint32_t layer : message.availablelayers().layers()) {
            info.availableLayers.push_back(static_cast<std::uint8_t>(layer & 0xFFu));
        }
        break;
    default:
        break;
    }
    return info;
}

}  // namespace tlv::comm
