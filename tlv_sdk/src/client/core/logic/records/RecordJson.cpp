#include "tlv_sdk/src/client/core/logic/records/RecordJson.h"

namespace tlv::logic {

namespace {
Json::Value integer(std::int64_t value) { return Json::Value(static_cast<Json::Int64>(value)); }
}  // namespace

Json::Value userEventToJson(const UserEvent& user) {
    Json::Value json(Json::objectValue);
    json["userId"] = integer(user.userId);
    json["isConnected"] = user.isConnected;
    json["audioPublished"] = user.audioPublished;
    json["videoPublished"] = user.videoPublished;
    json["screenPublished"] = user.screenPublished;
    json["videoSinkId"] = user.videoSinkId;
    json["screenSinkId"] = user.screenSinkId;
    return json;
}

Json::Value mediaStatsToJson(const media::MediaStats& stats) {
    Json::Value json(Json::objectValue);
    json["userId"] = integer(stats.userId);
    json["ssrc"] = integer(stats.ssrc);
    json["direction"] = integer(stats.direction);
    json["timestamp"] = integer(stats.timestamp);
    json["netBps"] = integer(stats.netBps);
    json["fractionLoss"] = integer(stats.fractionLoss);
    json["rtt"] = integer(stats.rtt);
    json["cumulativePacketLoss"] = integer(stats.cumulativePacketLoss);
    json["interarrivalJitter"] = integer(stats.interarrivalJitter);

    const bool downlink = stats.direction != 0;
    if (stats.mediaKind != 0) {
        json["layer"] = integer(stats.layer);
        json["fps"] = integer(stats.fps);
        json["processingTime"] = integer(stats.processingTime);
        json["width"] = integer(stats.width);
        json["height"] = integer(stats.height);
        if (downlink) {
            json["avOffset"] = integer(stats.avOffset);
        } else {
            json["totalKbps"] = integer(stats.totalKbps);
            json["cpu"] = integer(stats.cpu);
            json["totalCpu"] = integer(stats.totalCpu);
            json["psnr"] = integer(stats.psnr);
            json["queueDelay"] = integer(stats.queueDelay);
            json["quality"] = integer(stats.quality);
        }
    } else if (downlink) {
        json["maxJitter"] = integer(stats.maxJitter);
        json["audioDelay"] = integer(stats.audioDelay);
    }
    return json;
}

}  // namespace tlv::logic
