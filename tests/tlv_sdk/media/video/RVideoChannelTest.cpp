// The video channel over a loop transport with synthetic cameras: one end's camera shown at
// the other end, which senders it lets through, what it tells the streamer of transport
// changes, and how it takes the camera and the screen capturer from the media controller.
#include "tlv_sdk/src/client/core/media/video/RVideoChannel.h"

#include "tlv_sdk/src/client/core/media/camera/CameraErrorHandler.h"
#include "tlv_sdk/src/client/core/media/camera/RCamera.h"
#include "tlv_sdk/src/client/core/media/camera/SyntheticCaptureDriver.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"
#include "tlv_sdk/src/common/mediapath/rtp/ByteOrder.h"
#include "tlv_sdk/src/common/mediapath/rtp/RtcpPackets.h"
#include "tests/tlv_sdk/media/video/FixedCpuLoad.h"
#include "tests/tlv_sdk/media/video/VideoChannelEnds.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/PollUntil.h"
#include "tests/tlv_sdk/support/ThreadSwitches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace tlv::media::video {
namespace {

using namespace test;

// The transport-type events among them.
std::vector<int> pathEvents(const MediaEventRecorder& recorder) {
    std::vector<int> types;
    // Order and repeats are kept, so comparing the result checks both the sequence of path changes
    // and that none was announced twice.
    for (const int type : eventTypes(recorder)) {
        if (type == comm::MEDIA_EVENT_MEDIA_VIA_RELAY || type == comm::MEDIA_EVENT_MEDIA_VIA_P2P) {
            types.push_back(type);
        }
    }
    return types;
}

bool isRtpOf(const LoopTransport::Bytes& packet, std::uint32_t ssrc) {
    // RTP and RTCP share the transport, and RTCP packet types 200 to 207 stand in the second byte.
    // An RTP packet with its marker bit set would collide only for payload types 72 to 79; the
    // types 100 and 116 used below give at most 228 and 244. The size check covers the read of the
    // SSRC at bytes 8 to 11.
    return packet.size() >= 12 && (packet[1] < 200 || packet[1] > 207) && utils::rtp::readU32(&packet[8]) == ssrc;
}

bool isSenderReportOf(const LoopTransport::Bytes& packet, std::uint32_t ssrc) {
    // In a sender report the SSRC follows the four-byte RTCP header, so it is read at offset 4 and
    // not at 8 as in RTP.
    return utils::rtp::isRtcpSenderReport(packet.data(), packet.size()) && utils::rtp::readU32(&packet[4]) == ssrc;
}

// The position of the `count`-th packet at or after `from` that `match` accepts, once sent.
std::size_t waitForPacket(const LoopTransport& end, std::size_t from,
                          const std::function<bool(const LoopTransport::Bytes&)>& match, int count = 1) {
    std::size_t found = 0;
    // The predicate may run several times on a growing list, so it counts afresh from `from` on
    // each run. The result is an index into the whole list: with `from` 5, `count` 2 and matches
    // at 6 and 9, it is 9. On a timeout the expectation fails and 0 is returned, while the calling
    // test goes on.
    const bool sent = end.waitForSent([&](const std::vector<LoopTransport::Bytes>& packets) {
        int matched = 0;
        for (std::size_t index = from; index < packets.size(); ++index) {
            // The short circuit matters: `matched` grows only for packets that `match` accepts.
            if (match(packets[index]) && ++matched == count) {
                found = index;
                return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(sent);
    return found;
}

// A camera over the synthetic driver that keeps the error handlers registered with it and
// can report a failure to them.
class FailingCamera : public RCamera {
public:
    FailingCamera() : RCamera(std::make_shared<SyntheticCaptureDriver>()) {}

    void addErrorHandler(std::shared_ptr<CameraErrorHandler> handler) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The set compares the shared pointers themselves, so registering one handler twice counts
        // once, and handlerCount() shows whether the channel added or removed its own.
        handlers_.insert(std::move(handler));
    }
    void removeErrorHandler(std::shared_ptr<CameraErrorHandler> handler) override {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_.erase(handler);
    }

    std::size_t handlerCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return handlers_.size();
    }
    void fail(int code, const std::string& message) {
        // The lock is held while the handlers run. A handler must not add or remove handlers on
        // this thread from within onError, as std::mutex is not recursive.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& handler : handlers_) {
            handler->onError(code, message);
        }
    }

private:
    std::mutex mutex_;
    std::set<std::shared_ptr<CameraErrorHandler>> handlers_;
};

// A CPU monitor standing still that reports a quality issue when the test says.
class ReportingCpuLoad : public tlv::test::FixedCpuLoad {
public:
    ReportingCpuLoad() : FixedCpuLoad(20, 0, 5) {}

    void setQualityIssueCallback(QualityIssueCallback callback) override { callback_ = std::move(callback); }
    // Calls straight through on the test's thread, so its effects are visible on return. The
    // channel must have set its callback first, because an empty std::function throws when called.
    void report(bool active, const std::string& message) { callback_(active, QualityIssueType::CpuLoad, message); }

private:
    QualityIssueCallback callback_;
};

class RVideoChannelTest : public VideoChannelEnds {
protected:
    ~RVideoChannelTest() override {
        // A test that never calls joinEnds() has no camera to stop.
        if (camera) {
            camera->stop();
        }
    }

    // The near end sends its synthetic camera to the far end, which shows it in `sink`.
    void joinEnds(std::shared_ptr<RCamera> nearCamera = {}) {
        // A test may pass a camera of its own, such as FailingCamera; otherwise a plain synthetic
        // one is made. Either way the controller holds it before the channels are created.
        camera = nearCamera ? std::move(nearCamera) : std::make_shared<RCamera>(std::make_shared<SyntheticCaptureDriver>());
        camera->init(utils::sha1Hex("synthetic/0"), 640, 480, 15);
        // Starting only makes the camera ready for use: isCapturing() stays false until somebody
        // acquires it, as the capture test below shows.
        camera->start();
        controller->camera = camera;
        createChannels();
        farChannel->addParticipant(kNearSsrcs.cameraHigh, kNearSsrcs.cameraLow, kNearUser, sink, true);
        // The far user is added without the flag, so the near end begins with a single plain
        // receiver. Tests that change the flag rely on this starting state.
        nearChannel->addReceiver(kFarUser, false);
    }

    std::shared_ptr<RCamera> camera;
};

TEST_F(RVideoChannelTest, OneEndsCameraIsShownDecodedAtTheOtherEnd) {
    joinEnds();
    nearChannel->startCamera();

    // Ten pictures must have arrived before the sizes are checked, otherwise the loop could pass
    // over an empty list.
    ASSERT_TRUE(sink->waitFor(10, kGenerous));
    for (const auto& size : sink->sizes()) {
        EXPECT_EQ(size, std::make_pair(640, 480));
    }
    const std::vector<MediaStats> received = farChannel->downlinkStats(kNearUser);
    ASSERT_FALSE(received.empty()) << "the network record, and after two seconds the playback record";
    for (const MediaStats& record : received) {
        EXPECT_EQ(record.ssrc, kNearSsrcs.cameraHigh) << "the shown layer alone";
    }

    // The relay the loop starts as, and the camera's layers.
    EXPECT_EQ(pathEvents(*nearEvents), std::vector<int>{comm::MEDIA_EVENT_MEDIA_VIA_RELAY});
    const auto events = nearEvents->events();
    const auto layers = std::find_if(events.begin(), events.end(), [](const comm::MediaEventInfo& event) {
        return event.type == comm::MEDIA_EVENT_AVAILABLE_LAYERS;
    });
    // Has to be an ASSERT: the lines below dereference the iterator, which would be invalid at the
    // end of the list.
    ASSERT_NE(layers, events.end());
    EXPECT_EQ(layers->mediaType, MEDIA_TYPE_VIDEO);
    EXPECT_EQ(layers->availableLayers, (std::vector<std::uint8_t>{0, 1, 2}));
}

// The transport keeps the handlers of a channel that went; they must find nobody.
TEST_F(RVideoChannelTest, AChannelGoneWhileItsTransportDeliversHearsNothing) {
    joinEnds();
    nearChannel->startCamera();
    ASSERT_TRUE(sink->waitFor(1, kGenerous));
    farChannel.reset();

    const auto cameraRtp = [](const LoopTransport::Bytes& packet) { return isRtpOf(packet, kNearSsrcs.cameraHigh); };
    // The start position is taken after the far channel was reset, so these twenty packets are all
    // sent while nobody is behind the far transport's handlers.
    waitForPacket(*nearEnd, nearEnd->sent().size(), cameraRtp, 20);
    farEnd->setType(MEDIA_TRANSPORT_TYPE_UDP_P2P);
    farEnd->sync();
    // The one event left was recorded while the channel lived. The switch to P2P after its end
    // adds none, where a living channel would have announced it.
    EXPECT_EQ(pathEvents(*farEvents), std::vector<int>{comm::MEDIA_EVENT_MEDIA_VIA_RELAY});
}

TEST_F(RVideoChannelTest, OnlyAllowedSendersAreShownAndANewOneRenegotiatesTheKeys) {
    joinEnds();
    // The first list names only the far user, so the near user's camera is shut out before it
    // starts.
    farChannel->setAllowedSenders({kFarUser});
    nearChannel->startCamera();
    const auto cameraRtp = [](const LoopTransport::Bytes& packet) { return isRtpOf(packet, kNearSsrcs.cameraHigh); };
    // Forty camera packets on the wire prove that the near end did send. The empty sink below is
    // then due to the sender list and not to a silent camera.
    waitForPacket(*nearEnd, 0, cameraRtp, 40);
    farEnd->sync();
    EXPECT_TRUE(sink->sizes().empty());
    EXPECT_EQ(farEnd->renegotiations(), 0) << "a first list gains nobody";

    // The near user is new compared with the previous list, which takes the count from 0 to 1 and
    // lets the pictures through.
    farChannel->setAllowedSenders({kFarUser, kNearUser});
    EXPECT_EQ(farEnd->renegotiations(), 1);
    EXPECT_TRUE(sink->waitFor(5, kGenerous));
    // The far user drops out and nobody is added, so the count stays at 1.
    farChannel->setAllowedSenders({kNearUser});
    EXPECT_EQ(farEnd->renegotiations(), 1) << "losing a user needs no new keys";
}

TEST_F(RVideoChannelTest, EachTransportChangeTellsTheStreamerOnceAndAsksForSenderReports) {
    joinEnds();
    nearChannel->startCamera();
    const auto isReport = [](const LoopTransport::Bytes& packet) {
        return isSenderReportOf(packet, kNearSsrcs.cameraHigh);
    };
    // Waiting for the first report fixes a known starting point: without it, a report that was due
    // anyway could be mistaken for the one the transport change asks for.
    const std::size_t before = waitForPacket(*nearEnd, 0, isReport);

    // Right after a report the next is two seconds of media away, unless asked for.
    nearEnd->setType(MEDIA_TRANSPORT_TYPE_UDP_P2P);
    const std::size_t after = waitForPacket(*nearEnd, before + 1, isReport);
    const auto sent = nearEnd->sent();
    // Bytes 4 to 7 of an RTP packet hold the timestamp, which all packets of one frame share. The
    // set therefore counts frames, however many packets each one took.
    std::set<std::uint32_t> frames;
    for (std::size_t index = before + 1; index < after; ++index) {
        if (isRtpOf(sent[index], kNearSsrcs.cameraHigh)) {
            frames.insert(utils::rtp::readU32(&sent[index][4]));
        }
    }
    // At 15 frames a second, two seconds of media would put about 30 frames between the reports.
    // Fewer than 15 means the report came early, because of the change.
    EXPECT_LT(frames.size(), 15U) << "frames between the reports";

    // Setting the type it already has must announce nothing, so the three calls in this test add
    // only two events to the relay event from the start.
    nearEnd->setType(MEDIA_TRANSPORT_TYPE_UDP_P2P);
    nearEnd->setType(MEDIA_TRANSPORT_TYPE_TCP_RELAY);
    nearEnd->sync();
    EXPECT_EQ(pathEvents(*nearEvents),
              (std::vector<int>{comm::MEDIA_EVENT_MEDIA_VIA_RELAY, comm::MEDIA_EVENT_MEDIA_VIA_P2P,
                                comm::MEDIA_EVENT_MEDIA_VIA_RELAY}));
    for (const auto& event : nearEvents->events()) {
        EXPECT_EQ(event.mediaType, MEDIA_TYPE_VIDEO);
    }
}

// The receivers' flags decide whether the camera goes out with redundant encoding (its RTP
// then carries the RED payload type). One receiver at a time: the loop has no streamer to
// pick one camera layer for each.
TEST_F(RVideoChannelTest, RedundantEncodingStopsWhileAFlaggedUserReceives) {
    constexpr std::uint8_t kRed = 116;
    constexpr std::uint8_t kPlain = 100;
    joinEnds();
    nearChannel->startCamera();
    const auto carrying = [](std::uint8_t payloadType) {
        return [payloadType](const LoopTransport::Bytes& packet) {
            // The mask removes the marker bit that shares the byte with the payload type: a last
            // packet of a frame sent as RED has 244 there, and 244 & 0x7F is 116.
            return isRtpOf(packet, kNearSsrcs.cameraHigh) && (packet[1] & 0x7F) == payloadType;
        };
    };
    // The only receiver is unflagged, so the camera must go out with redundant encoding first.
    std::size_t position = waitForPacket(*nearEnd, 0, carrying(kRed));

    // No removeReceiver comes before this call, so the user is already in the set and the new flag
    // has to be ignored.
    nearChannel->addReceiver(kFarUser, true);
    // Thirty more camera packets of either payload type give a wrongly accepted flag time to show
    // in the stream.
    const std::size_t later = waitForPacket(
        *nearEnd, position + 1, [](const LoopTransport::Bytes& packet) { return isRtpOf(packet, kNearSsrcs.cameraHigh); },
        30);
    const auto sent = nearEnd->sent();
    // The range runs from the RED packet at `position` up to and including the one at `later`,
    // hence the added 1.
    const auto plain = std::count_if(sent.begin() + static_cast<std::ptrdiff_t>(position),
                                     sent.begin() + static_cast<std::ptrdiff_t>(later) + 1, carrying(kPlain));
    EXPECT_EQ(plain, 0) << "a receiver added again keeps its first flag";

    // Removing the user first makes the next call a fresh addition, whose flag counts.
    nearChannel->removeReceiver(kFarUser);
    nearChannel->addReceiver(kFarUser, true);
    // Searching for the first plain packet skips RED packets that were still on their way when the
    // flag changed.
    position = waitForPacket(*nearEnd, later, carrying(kPlain));
    // The pictures shown so far are counted first, so the five awaited on top of them arrive after
    // the first plain packet was seen.
    const std::size_t shown = sink->sizes().size();
    EXPECT_TRUE(sink->waitFor(shown + 5, kGenerous)) << "plain pictures are shown too";

    nearChannel->removeReceiver(kFarUser);
    // The way back is checked too: with the flagged user gone and added again unflagged, RED
    // returns.
    nearChannel->addReceiver(kFarUser, false);
    waitForPacket(*nearEnd, position, carrying(kRed));
}

TEST_F(RVideoChannelTest, CameraAndScreenAreRefusedWithTheirCodesAndTheUplinkStaysIdle) {
    const std::string noCamera =
        "Cannot acquire camera. Is it working? Is it in use by different application? Close the other "
        "application or select different camera.";
    // The first two flags choose what the controller offers, and `screen` chooses which of the two
    // start calls is made. A stopped camera must be refused with the same code and text as no
    // camera at all.
    struct Case {
        const char* name;
        bool controllerGone;
        bool cameraStopped;  // a camera that is not capturing is offered
        bool screen;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"camera without a controller", true, false, false, 1006,
         "App disposal already started or app not initialized yet"},
        {"no camera selected", false, false, false, 4001, noCamera},
        {"a camera not capturing", false, true, false, 4001, noCamera},
        {"screen without a controller", true, false, true, -1, "Cannot acquire screen."},
        {"no screen capturer", false, false, true, -1, "Cannot acquire screen."},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.name);
        auto offered = std::make_shared<CaptureController>();
        if (check.cameraStopped) {
            // Initialised but never started, unlike the camera joinEnds() prepares.
            auto stopped = std::make_shared<RCamera>(std::make_shared<SyntheticCaptureDriver>());
            stopped->init(utils::sha1Hex("synthetic/0"), 640, 480, 15);
            offered->camera = stopped;
        }
        // `offered` lives until the end of the loop body, so the weak pointer can be locked in the
        // other cases and is empty only where the case asks for a missing controller.
        const std::weak_ptr<MediaController> controller =
            check.controllerGone ? std::weak_ptr<MediaController>() : offered;
        auto events = std::make_shared<MediaEventRecorder>();
        // Each case gets a new channel and a new event recorder on the same transport, so no case
        // sees the events or the state of the one before.
        auto channel = channelOn(nearEnd, kNearSsrcs, controller, events);
        try {
            if (check.screen) {
                channel->startScreen("desktop_0", 640);
            } else {
                channel->startCamera();
            }
            ADD_FAILURE() << "accepted";
        } catch (const MediaException& refusal) {
            // The code is -1 for both screen cases, so a caller cannot tell from it whether the
            // controller or the capturer was missing. The camera cases do differ, with 1006
            // against 4001.
            EXPECT_EQ(refusal.code(), check.code);
            EXPECT_EQ(refusal.what(), check.message);
        }
        nearEnd->sync();
        // A refused start must leave no trace: no start or layer event for the streamer, no uplink
        // statistics and neither publishing flag set.
        for (const int type : eventTypes(*events)) {
            EXPECT_NE(type, comm::MEDIA_EVENT_START_VIDEO_LAYER);
            EXPECT_NE(type, comm::MEDIA_EVENT_AVAILABLE_LAYERS);
        }
        EXPECT_TRUE(channel->uplinkStats().empty());
        EXPECT_FALSE(channel->isPublishing());
        EXPECT_FALSE(channel->isPublishingScreen());
    }
}

// A call's camera stops with the call and its capture thread ends; the settings preview alone
// keeps it running; the next call starts it again.
TEST_F(RVideoChannelTest, TheCameraCapturesOnlyWhileACallOrThePreviewUsesIt) {
    // Looks the thread up by its name among those of the whole process, so a count of 1 also shows
    // that no second capture thread was started.
    const auto captureThreads = [] { return tlv::test::ProcessThreads().named(kSyntheticCaptureThread).size(); };
    joinEnds();
    EXPECT_FALSE(camera->isCapturing()) << "selected, nobody watching";
    nearChannel->startCamera();
    EXPECT_TRUE(camera->isCapturing());
    EXPECT_EQ(captureThreads(), 1U);
    nearChannel->stopCamera();
    EXPECT_FALSE(camera->isCapturing());
    // isCapturing() turns false at once, but the thread may need a moment longer to leave the
    // process list, so this is polled.
    EXPECT_TRUE(tlv::test::pollUntil([&] { return captureThreads() == 0; }));

    // Uses of the camera add up: the preview makes one and the publication a second. stopCamera
    // gives back only the channel's own, so capturing goes on until the release below.
    camera->acquire();  // the preview
    nearChannel->startCamera();
    nearChannel->stopCamera();
    EXPECT_TRUE(camera->isCapturing()) << "the preview keeps it";
    camera->release();
    EXPECT_FALSE(camera->isCapturing());

    nearChannel->startCamera();
    EXPECT_TRUE(camera->isCapturing());
    // The channel has to give the camera back on destruction, without a stopCamera call, or
    // capturing would go on after the call.
    nearChannel.reset();  // a channel that goes while publishing
    EXPECT_FALSE(camera->isCapturing());
    EXPECT_TRUE(tlv::test::pollUntil([&] { return captureThreads() == 0; }));
}

TEST_F(RVideoChannelTest, TheCameraIsHeldWhilePublishedAndItsErrorsReachTheFailureListener) {
    auto failing = std::make_shared<FailingCamera>();
    // Passing the camera in lets the test count the handlers the channel registers and raise an
    // error on them.
    joinEnds(failing);
    std::mutex mutex;
    std::vector<std::pair<MediaType, int>> failures;
    nearChannel->setMediaFailureListener([&](MediaType kind, int code) {
        std::lock_guard<std::mutex> lock(mutex);
        failures.emplace_back(kind, code);
    });
    nearChannel->startCamera();
    // The second start while already publishing must not ask the controller again or register a
    // second handler, or each camera error would be reported twice.
    nearChannel->startCamera();
    EXPECT_EQ(controller->cameraRequests, 1) << "published twice, one camera";
    EXPECT_EQ(failing->handlerCount(), 1U);
    EXPECT_TRUE(nearChannel->isPublishing());
    EXPECT_FALSE(nearChannel->isPublishingScreen());

    // The capture has to exist before the error is raised in order to see its log line.
    tlv::test::LogCapture log;
    // fail() runs the handlers on this thread, so the log line and the listener's entry can be
    // checked right away without polling.
    failing->fail(4001, "unplugged");
    EXPECT_TRUE(log.contains(logging::ERROR, "camera error: 4001 unplugged"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(failures, (std::vector<std::pair<MediaType, int>>{{MEDIA_TYPE_VIDEO, 4001}}));
    }

    nearChannel->stopCamera();
    // With the handler gone, a later error of this camera no longer reaches the channel.
    EXPECT_EQ(failing->handlerCount(), 0U);
    EXPECT_FALSE(nearChannel->isPublishing());
    nearChannel->startCamera();
    // The channel does not keep the camera from the last publication. Asking again lets it pick up
    // whichever camera the controller holds by then.
    EXPECT_EQ(controller->cameraRequests, 2) << "a new publication asks again";
}

TEST_F(RVideoChannelTest, MonitorIssuesReachTheIssueListenerOnceOneIsSet) {
    const auto cpu = std::make_shared<ReportingCpuLoad>();
    auto channel = channelOn(nearEnd, kNearSsrcs, controller, nearEvents, cpu);
    // The channel has installed its own callback on the monitor by now, otherwise this call would
    // throw. It has to cope with having no listener to pass the issue to.
    EXPECT_NO_THROW(cpu->report(true, "busy")) << "nobody listens yet";

    std::vector<std::string> heard;
    channel->setMediaIssueListener([&](bool active, QualityIssueType issue, const std::string& message) {
        heard.push_back(std::to_string(active) + " " + std::to_string(static_cast<int>(issue)) + " " + message);
    });
    cpu->report(false, "calm");
    // Only the second report is heard; the earlier "busy" one is dropped and not replayed. In the
    // text, 0 is the inactive flag and 2 the number of QualityIssueType::CpuLoad.
    EXPECT_EQ(heard, (std::vector<std::string>{"0 2 calm"}));
}

TEST_F(RVideoChannelTest, SettingsGoToTheHalvesByTheirFirstSection) {
    auto channel = channelOn(nearEnd, kNearSsrcs, controller, nearEvents);
    // The first section names the half and the rest is what that half is asked to set.
    EXPECT_NO_THROW(channel->setCustomValue("uplink.fec.allowed", "1"));
    EXPECT_NO_THROW(channel->setCustomValue("downlink.fec.allowed", "0"));

    const std::string unknown = "Current class instance is not configured to work with passed parameter type";
    struct Case {
        std::string key;
        std::string message;
    };
    // The refusals come from different depths: "uplink" has nothing after the section, "audio" is
    // no half of this channel, and the last two name a valid half but a setting it does not take.
    for (const Case& refused : {Case{"uplink", "Key is too short to get subkey"}, Case{"audio.fec.allowed", unknown},
                                Case{"uplink.nothing", unknown}, Case{"downlink.fec.protection", unknown}}) {
        SCOPED_TRACE(refused.key);
        try {
            channel->setCustomValue(refused.key, "1");
            ADD_FAILURE() << "accepted";
        } catch (const logic::LogicException& refusal) {
            EXPECT_EQ(refusal.code(), error_code::kInvalidArgument);
            EXPECT_EQ(refusal.what(), refused.message);
        }
    }
    // This key was accepted by setCustomValue above, yet reading it back is refused: a setting
    // that can be written cannot be assumed readable.
    EXPECT_THROW(channel->getCustomValue("uplink.fec.allowed"), logic::LogicException);
    try {
        channel->reconfigure(nullptr);
        ADD_FAILURE() << "an empty configuration was taken";
    } catch (const MediaException& refusal) {
        // The null configuration is refused with a MediaException, while the settings above throw
        // LogicException, although both carry the same code.
        EXPECT_EQ(refusal.code(), error_code::kInvalidArgument);
    }
}

}  // namespace
}  // namespace tlv::media::video
