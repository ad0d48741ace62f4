/*
 * Checks the JSON text that RPluginEventListener produces for each plugin event. The fixture gives
 * the listener a C-style callback with an opaque pointer to a Sent object, which collects the
 * documents in the order they were sent. The tests compare whole strings, so key order, omitted
 * keys, null values and the closing newline are all part of what is pinned down.
 */
#include "tlv_sdk/src/client/core/logic/manager/RPluginEventListener.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tlv::logic {
namespace {

// The documents the listener hands to the host's event callback, exactly as sent.
struct Sent {
    std::vector<std::string> documents;
    // Static, so that it converts to a plain function pointer; the object to fill comes back
    // through `opaque`, which is the &sent given to the listener's constructor.
    static void collect(const char* json, unsigned length, void* opaque) {
        // Copies exactly `length` bytes, so the stored document depends neither on a terminator
        // nor on the buffer outliving the call.
        static_cast<Sent*>(opaque)->documents.emplace_back(json, length);
    }
};

class RPluginEventListenerTest : public ::testing::Test {
protected:
    // Declared before the listener, which keeps its address: members are destroyed in reverse
    // order, so the listener goes first.
    Sent sent;
    RPluginEventListener listener{&Sent::collect, &sent};
};

TEST_F(RPluginEventListenerTest, EachEventIsOneCompactDocumentEndingWithANewline) {
    UserEvent user;
    user.userId = 7;
    user.isConnected = true;
    user.screenPublished = true;
    user.screenSinkId = "sc7";
    // Media kind and direction keep their defaults, which must come out as "audio" and direction
    // 0, without remoteUserId or the video fields such as fps, width and layer.
    media::MediaStats audioUplink;
    audioUplink.userId = -1;
    audioUplink.netBps = 32000;
    // Kind 1 must come out as "video" with its extra fields, and direction 1 must add
    // remoteUserId, here 9, beside the userId inside the stats.
    media::MediaStats videoDownlink;
    videoDownlink.userId = 9;
    videoDownlink.mediaKind = 1;
    videoDownlink.direction = 1;
    videoDownlink.avOffset = -20;
    // Left empty on purpose: the missing activity must be written as null, while the empty speaker
    // list is written as [].
    media::ScopeSpeechInfo silence;

    listener.onConnectionLost("s", true, 2006, "Streamer dropped the connection");
    listener.onMediaStreamFailure("s", MEDIA_TYPE_SCREEN, 4008, "closed");
    listener.onUserEvent("s", user);
    listener.onMediaStreamEvent("s", MEDIA_TYPE_SCREEN, user);
    listener.onVideoFrameSizeChanged("v1", 640, 480);
    listener.onMicActivity(3);
    listener.onMicGain(-2);
    listener.onDeviceListChanged(true, false, true);
    listener.onMediaStats("s", audioUplink);
    listener.onMediaStats("s", videoDownlink);
    listener.onMediaConnTypeChanged("s", "audio", "MEDIA_TRANSPORT_TYPE_TCP_RELAY");
    listener.onMessage("s", 5, "hi");
    // With no user the userId key is left out altogether; the next call passes user 4 and must
    // show it. The two issue types must appear as the numbers 4 and 2.
    listener.onMediaIssue("s", MEDIA_TYPE_VIDEO, true, QualityIssueType::Network, "lossy", std::nullopt);
    listener.onMediaIssue("s", MEDIA_TYPE_VIDEO, false, QualityIssueType::CpuLoad, "", 4);
    listener.onSessionReconnected("s");
    listener.onSpeechActivity("s", silence);

    // Shared by the user event and the media stream event, which must describe the user
    // identically. Flags and sink ids left unset are still written, as false and "".
    const std::string userDetails =
        R"({"audioPublished":false,"isConnected":true,"screenPublished":true,"screenSinkId":"sc7",)"
        R"("userId":7,"videoPublished":false,"videoSinkId":""})";
    const std::vector<std::string> expected{
        R"({"event":"onConnectionLost","params":{"errCode":2006,"errMessage":"Streamer dropped the connection",)"
        R"("scopeId":"s","willReconnect":true}})",
        R"({"event":"onMediaStreamFailure","params":{"errCode":4008,"errMessage":"closed","mediaType":"screen",)"
        R"("scopeId":"s"}})",
        R"({"event":"onUserEvent","params":{"mediaType":"","scopeId":"s","userDetails":)" + userDetails + "}}",
        R"({"event":"onMediaStreamEvent","params":{"mediaType":"screen","scopeId":"s","userDetails":)" + userDetails +
            "}}",
        R"({"event":"onVideoFrameSizeChanged","params":{"height":480,"sinkId":"v1","width":640}})",
        R"({"event":"onMicActivity","params":{"activity":3}})",
        R"({"event":"onMicGain","params":{"gain":-2}})",
        R"({"event":"onDeviceListChanged","params":{"audioInChanged":true,"audioOutChanged":false,)"
        R"("videoInChanged":true}})",
        R"({"event":"onMediaStats","params":{"mediaType":"audio","scopeId":"s","stats":{"cumulativePacketLoss":0,)"
        R"("direction":0,"fractionLoss":0,"interarrivalJitter":0,"netBps":32000,"rtt":0,"ssrc":0,"timestamp":0,)"
        R"("userId":-1}}})",
        R"({"event":"onMediaStats","params":{"mediaType":"video","remoteUserId":9,"scopeId":"s","stats":)"
        R"({"avOffset":-20,"cumulativePacketLoss":0,"direction":1,"fps":0,"fractionLoss":0,"height":0,)"
        R"("interarrivalJitter":0,"layer":0,"netBps":0,"processingTime":0,"rtt":0,"ssrc":0,"timestamp":0,)"
        R"("userId":9,"width":0}}})",
        R"({"event":"onMediaConnTypeChanged","params":{"connectionType":"MEDIA_TRANSPORT_TYPE_TCP_RELAY",)"
        R"("mediaType":"audio","scopeId":"s"}})",
        R"({"event":"onMessage","params":{"data":"hi","scopeId":"s","srcUserId":5}})",
        R"({"event":"onMediaIssue","params":{"isActive":true,"issueCode":4,"mediaType":"video","message":"lossy",)"
        R"("scopeId":"s"}})",
        R"({"event":"onMediaIssue","params":{"isActive":false,"issueCode":2,"mediaType":"video","message":"",)"
        R"("scopeId":"s","userId":4}})",
        R"({"event":"onSessionReconnected","params":{"scopeId":"s"}})",
        R"({"event":"onSpeechActivity","params":{"activeSpeakers":[],"scopeId":"s","speechActivity":null}})",
    };
    // Fatal on a mismatch, because the loop below indexes `documents` by the size of `expected`.
    ASSERT_EQ(sent.documents.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sent.documents[i], expected[i] + "\n");
    }
}

TEST_F(RPluginEventListenerTest, SpeechActivityListsUsersAndSpeakersInIdOrder) {
    media::ScopeSpeechInfo speech;
    // Given out of order so that sorting shows: 12, -1, 3 must be written as -1, 3, 12, and the
    // speakers 12, -1 as -1, 12.
    speech.activity = {{12, 4}, {-1, 9}, {3, 0}};
    speech.activeSpeakers = {12, -1};
    listener.onSpeechActivity("s", speech);
    ASSERT_EQ(sent.documents.size(), 1u);
    EXPECT_EQ(sent.documents[0],
              R"({"event":"onSpeechActivity","params":{"activeSpeakers":[-1,12],"scopeId":"s","speechActivity":)"
              R"([{"activity":9,"userId":-1},{"activity":0,"userId":3},{"activity":4,"userId":12}]}})" "\n");
}

}  // namespace
}  // namespace tlv::logic
