#include "tests/tlv_sdk/comm/SampleRecords.h"

namespace tlv::comm::test {

AuthRequestContents sampleAuthRequest() {
    AuthRequestContents contents;
    contents.scopeId = "room-1";
    contents.userId = 42;
    contents.appId = 7;
    contents.expires = 1700000000;
    contents.salt = "s4lt";
    contents.signature = "sig";
    contents.autopublishAudio = true;
    contents.autopublishVideo = false;
    contents.version = "3.0.2.10";
    contents.authRandom = "ABCDEFGHIJKLMNOP";
    contents.firstLinkIce = {"ua", "pa", "", ""};
    contents.secondLinkIce = {"uv", "pv", "", ""};
    contents.fingerprint = "sha-256 AB:CD";
    contents.streamerHost = "10.0.0.1";
    contents.streamerPort = 443;
    contents.userDevice = "Unknown";
    return contents;
}

MediaEventInfo sampleMediaViaP2p() {
    MediaEventInfo info;
    info.mediaType = MEDIA_TYPE_VIDEO;
    info.type = MEDIA_EVENT_MEDIA_VIA_P2P;
    return info;
}

MediaEventInfo sampleAllowedUsers() {
    MediaEventInfo info;
    info.mediaType = MEDIA_TYPE_AUDIO;
    info.type = MEDIA_EVENT_SET_ALLOWED_USERS;
    info.allowedUsers = {7, 3};
    return info;
}

MediaEventInfo sampleVideoStats() {
    MediaEventInfo info;
    info.mediaType = MEDIA_TYPE_VIDEO;
    info.type = MEDIA_EVENT_PUSH_STATS;
    info.eventValue = 2;
    info.videoUplinkStats.push_back({1002, 1700000000, 0,  512, 600,        12,        40,
                                     30,   38,         45, 3,   1,          20,        640,
                                     480,  500,        4,  9,   1699999999, 1699999998});
    info.videoDownlinkStats.push_back({77, 2002, 1700000000, 1, 256, 15, 5, 2, 0, -40, 320, 240, 10,
                                       20, 6, 1699999997, 1699999996});
    return info;
}

MediaEventInfo sampleAudioStats() {
    MediaEventInfo info;
    info.mediaType = MEDIA_TYPE_AUDIO;
    info.type = MEDIA_EVENT_PUSH_STATS;
    info.eventValue = 1;
    info.audioUplinkStats.push_back({1001, 1700000000, 32, 45, 1, 0, 0, 1699999999});
    info.audioDownlinkStats.push_back({77, 2001, 1700000000, 30, 2, 1, 60, 7, 1699999995});
    return info;
}

}  // namespace tlv::comm::test
