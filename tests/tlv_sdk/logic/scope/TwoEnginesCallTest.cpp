// Engines in one call: each has its own media controller, with a synthetic camera and a voice
// engine that the test feeds and drains through the external audio interface, and its own scope
// connection on real media transports. Two sign in to one scope of the local media service, hear
// each other and see each other's camera through the service, on the direct path between them,
// and through coturn when the direct path to the service is blocked; three keep seeing one
// another's cameras through the service. Nothing below the scope connection is a test double.
#include "tests/tlv_sdk/comm/LoopbackLink.h"
#include "tests/tlv_sdk/comm/ServiceBehindTurn.h"
#include "tests/tlv_sdk/logic/scope/ScopeTestDoubles.h"
#include "tests/tlv_sdk/media/camera/FrameCollector.h"
#include "tests/tlv_sdk/media/audio/SpeechExchange.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/LossyTransport.h"
#include "tests/tlv_sdk/support/PulseAudioDaemon.h"
#include "tests/tlv_sdk/voice/VoiceTestSupport.h"

#include "tlv_sdk/src/client/core/comm/transport/RMediaTransport.h"
#include "tlv_sdk/src/client/core/logic/scope/ScopeConnectionFactory.h"
#include "tlv_sdk/src/client/core/media/camera/Camera.h"
#include "tlv_sdk/src/client/core/media/control/RMediaController.h"
#include "tlv_sdk/src/client/core/media/devices/DeviceController.h"
#include "tlv_sdk/src/common/netio/TlsIdentity.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace tlv::logic::test {
namespace {

using ::tlv::test::codeOf;
using ::tlv::test::Samples;

const std::string kScope = "room-43";
// Generous: the service's answer may take seconds on a busy machine.
constexpr int kConnectionTimeoutMs = 20000;
// The cameras' pictures, which the connections send as they are.
constexpr int kCameraWidth = 320;
constexpr int kCameraHeight = 240;
constexpr int kCameraFps = 15;
// Three seconds of a camera's pictures.
constexpr std::size_t kSecondsOfPictures = 3 * kCameraFps;

// The synthetic pattern's counters of the pictures a renderer was shown, in order.
class PictureCounters {
public:
    void onFrame(const render::FrameView &view)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (view.format == media::video::Frame::I420)
            counters_.push_back(::tlv::test::readSyntheticCounterInLuma(view.planes[0], view.strides[0], view.width,
                                                                        view.height, kCameraWidth, kCameraHeight));
        else
            ++otherFormats_;
        shown_.notify_all();
    }

    // The counters once `count` pictures were shown; fewer after a generous limit.
    std::vector<std::uint32_t> waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> guard(mutex_);
        shown_.wait_for(guard, std::chrono::seconds(30), [&]() { return counters_.size() >= count; });
        return counters_;
    }

    int otherFormats()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return otherFormats_;
    }

private:
    std::mutex mutex_;
    std::condition_variable shown_;
    std::vector<std::uint32_t> counters_;
    int otherFormats_ = 0;
};

// A transport whose links are made inside a network namespace: its I/O thread, started by
// connect, opens its sockets there.
class TransportOnHost : public ::tlv::test::LossyTransport {
public:
    TransportOnHost(std::shared_ptr<comm::MediaTransport> inner, std::optional<int> host)
        : LossyTransport(std::move(inner), 0), host_(host) {}

    void connect(const comm::MediaEndpointDescription &server, const TransportSettings &settings,
                 TransportTypeListener listener) override
    {
        if (!host_) {
            LossyTransport::connect(server, settings, std::move(listener));
            return;
        }
        ::tlv::test::InsideNamespace inside(*host_);
        EXPECT_TRUE(inside.entered());
        LossyTransport::connect(server, settings, std::move(listener));
    }

private:
    const std::optional<int> host_;
};

// One engine of the call: a media controller with external audio, and a scope connection
// whose management link trusts the test's authority; the media transports it makes are kept
// (behind a counting tap) by media type.
class Engine : public ::tlv::test::SpeechEnd {
public:
    struct Placement {
        comm::RMediaTransportOptions transportOptions;
        // The namespace the media links are made in; none: the test's own.
        std::optional<int> mediaHost;
    };

    Engine(std::int64_t userId, const std::string &authorityPem, Placement placement = {}) : userId(userId)
    {
        media = media::RMediaController::create({}, processor);
        media->getDeviceController()->setCustomValue({"audio", "enableExternalMedia"}, "1");
        ScopeConnectionParts parts;
        parts.managementLinkSettings = [authorityPem]() {
            comm::ManagementLinkSettings settings;
            settings.tls.trustedAuthorityPem = authorityPem;
            return settings;
        };
        parts.transportFactory = [this, placement](MediaType mediaType, std::function<void(bool)> frozen) {
            auto transport = std::make_shared<TransportOnHost>(
                std::make_shared<comm::RMediaTransport>(mediaType, std::move(frozen), placement.transportOptions),
                placement.mediaHost);
            std::lock_guard<std::mutex> guard(tapsLock_);
            taps_[mediaType] = transport;
            return transport;
        };
        connection = std::dynamic_pointer_cast<BaseScopeConnection>(
            createScopeConnectionFactory(std::move(parts))->createScopeConnection(media, processor));
        connection->setEventsListener(listener);
        connection->setTlsIdentity(identity);
    }

    ~Engine() override
    {
        for (const std::int32_t rendererId : rendererIds_)
            media->stopRender(rendererId);
        run([this]() { connection->disconnect(); });
        connection.reset();
        processor->stop(false);
        if (camera_)
            camera_->stop();
    }

    // Selects the first camera (the synthetic one), which the device controller starts in the
    // machine's mode, and sets it to the size the test reads: the connection publishes a camera
    // that captures already, as after a preview.
    void startCamera()
    {
        const std::shared_ptr<media::DeviceController> devices = media->getDeviceController();
        const media::CaptureDeviceList cameras = devices->getVideoCaptureDeviceNames();
        ASSERT_FALSE(cameras.empty());
        devices->setVideoCaptureDevice(cameras.begin()->first);
        camera_ = media->getCamera();
        ASSERT_TRUE(camera_);
        camera_->init(cameras.begin()->first, kCameraWidth, kCameraHeight, kCameraFps);
        camera_->start();
    }

    // Shows the pictures this engine decodes of `other`'s camera to `picturesOf(other)`, through
    // the sink the connection made for it.
    void watch(std::int64_t other)
    {
        const std::string joined = "user " + kScope + " joined " + std::to_string(other) + " ";
        std::string sinkId;
        for (const std::string &call : listener->calls()) {
            const std::size_t video = call.find(" video=");
            if (call.rfind(joined, 0) == 0 && video != std::string::npos)
                sinkId = call.substr(video + 7, call.find(' ', video + 7) - video - 7);
        }
        ASSERT_FALSE(sinkId.empty()) << "no camera sink for " << other;
        const std::int32_t rendererId = media->startDirectRender(
            sinkId, [shown = picturesOf(other)](const render::FrameView &view) { shown->onFrame(view); });
        ASSERT_GE(rendererId, 0);
        rendererIds_.push_back(rendererId);
    }

    // What this engine showed of `other`'s camera.
    std::shared_ptr<PictureCounters> picturesOf(std::int64_t other)
    {
        std::shared_ptr<PictureCounters> &shown = pictures_[other];
        if (!shown)
            shown = std::make_shared<PictureCounters>();
        return shown;
    }

    // Runs `call` on the scope's task processor; the code it throws, 0 when it returns.
    int run(std::function<void()> call)
    {
        std::promise<int> result;
        processor->post([&]() { result.set_value(codeOf(call)); });
        return result.get_future().get();
    }

    int connect(ConnectionDescription description)
    {
        return run([&]() { connection->connect(description, {"localhost", description.streamerPort}); });
    }

    void speak(const Samples &samples) override
    {
        ASSERT_EQ(media->externalRecordingInsertData(samples.data(), static_cast<int>(samples.size()),
                                                     ::tlv::test::AudioChannelSide::kRate, 0),
                  0);
    }

    Samples listen(std::size_t frames) override
    {
        Samples heard;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            Samples buffer(::tlv::test::AudioChannelSide::kFrame);
            int length = 0;
            EXPECT_EQ(media->externalPlayoutGetData(buffer.data(), ::tlv::test::AudioChannelSide::kRate, 0, length), 0);
            heard.insert(heard.end(), buffer.begin(), buffer.begin() + length);
        }
        return heard;
    }

    std::shared_ptr<const ::tlv::test::LossyTransport> audioTap() const override { return tap(MEDIA_TYPE_AUDIO); }

    // What this engine's video did, toward and from `sender`, for a failing test's message.
    std::string videoReport(std::int64_t sender)
    {
        std::ostringstream text;
        text << "engine " << userId << " sent " << tap(MEDIA_TYPE_VIDEO)->sent() << " and received "
             << tap(MEDIA_TYPE_VIDEO)->received() << " video RTP packets";
        run([&]() {
            for (const media::MediaStats &layer : connection->videoStatsChannel()->uplinkStats())
                text << "; sends layer " << layer.layer << " " << layer.width << "x" << layer.height << " at "
                     << layer.fps << " fps, " << layer.netBps << " B/s, queue " << layer.queueDelay << " ms, cpu "
                     << layer.cpu << " %";
            for (const media::MediaStats &layer : connection->videoStatsChannel()->downlinkStats(sender))
                text << "; receives layer " << layer.layer << " of " << sender << " " << layer.width << "x"
                     << layer.height << " at " << layer.fps << " fps, " << layer.netBps << " B/s, lost "
                     << layer.cumulativePacketLoss << " packets";
        });
        return text.str();
    }

    // True when both channels measured a rate of what they send and of what `sender` sends.
    bool measuredBothWays(std::int64_t sender)
    {
        bool measured = false;
        run([&]() {
            measured = true;
            for (const std::shared_ptr<media::StatsChannel> &channel :
                 {connection->audioStatsChannel(), connection->videoStatsChannel()}) {
                const std::vector<media::MediaStats> uplink = channel->uplinkStats();
                const std::vector<media::MediaStats> downlink = channel->downlinkStats(sender);
                measured = measured && !uplink.empty() && uplink[0].netBps > 0 && !downlink.empty() &&
                           downlink[0].netBps > 0 && downlink[0].userId == sender;
            }
        });
        return measured;
    }

    const std::int64_t userId;
    std::shared_ptr<utils::TaskProcessor> processor = std::make_shared<utils::TaskProcessor>("engine scope");
    std::shared_ptr<media::MediaController> media;
    std::shared_ptr<const netio::TlsIdentity> identity = std::make_shared<netio::TlsIdentity>();
    std::shared_ptr<RecordingScopeListener> listener = std::make_shared<RecordingScopeListener>();
    std::shared_ptr<BaseScopeConnection> connection;

private:
    std::shared_ptr<::tlv::test::LossyTransport> tap(MediaType mediaType) const
    {
        std::lock_guard<std::mutex> guard(tapsLock_);
        return taps_.at(mediaType);
    }

    mutable std::mutex tapsLock_;
    std::map<MediaType, std::shared_ptr<::tlv::test::LossyTransport>> taps_;
    std::shared_ptr<media::Camera> camera_;
    std::vector<std::int32_t> rendererIds_;
    std::map<std::int64_t, std::shared_ptr<PictureCounters>> pictures_;
};

class TwoEnginesCallTest : public comm::LoopbackLinkTest {
protected:
    // Null speaker and microphone: the engines list devices, so remote audio gets a stream;
    // the external audio interface stands in for both.
    void SetUp() override
    {
        LoopbackLinkTest::SetUp();
        ASSERT_TRUE(sound.waitUntilListening()) << sound.exitReport();
    }

    std::string authorityPem() const { return comm::readFile(authority.caCertificatePath()); }

    ConnectionDescription description(const Engine &engine, const LocalMediaService &at) const
    {
        ConnectionDescription made;
        made.scopeId = kScope;
        made.autopublishAudio = true;
        made.autopublishVideo = true;
        made.videoStream = {kCameraWidth, kCameraHeight, kCameraFps, true, false};
        made.authDetails.appId = LocalMediaService::kAppId;
        made.authDetails.userId = engine.userId;
        made.authDetails.expires = std::time(nullptr) + 600;
        made.authDetails.salt = "salt-" + std::to_string(engine.userId);
        made.authDetails.signature = signCallCredentials(at.secret(), LocalMediaService::kAppId, kScope, engine.userId,
                                                         made.authDetails.expires, made.authDetails.salt);
        made.streamerHost = "localhost";
        made.streamerPort = at.port();
        made.connectionTimeout = kConnectionTimeoutMs;
        return made;
    }

    // Both are in the scope and each has attached the other's audio and camera.
    static void expectMet(Engine &first, Engine &second)
    {
        for (auto [self, other] : {std::pair{&first, &second}, std::pair{&second, &first}})
            EXPECT_TRUE(self->listener->waitFor("user " + kScope + " joined " + std::to_string(other->userId) +
                                                " a=1 v=1"));
    }

    // Both sign in to the test's service, meet and get their media relayed by it.
    void joinThroughService(Engine &first, Engine &second)
    {
        first.startCamera();
        second.startCamera();
        ASSERT_EQ(first.connect(description(first, service)), 0);
        ASSERT_EQ(second.connect(description(second, service)), 0);
        expectMet(first, second);
        expectTransport(first, "MEDIA_TRANSPORT_TYPE_UDP_RELAY");
        expectTransport(second, "MEDIA_TRANSPORT_TYPE_UDP_RELAY");
    }

    static void expectTransport(Engine &engine, const std::string &type)
    {
        for (const char *medium : {"audio", "video"})
            EXPECT_TRUE(engine.listener->waitFor("type " + kScope + " " + medium + " " + type)) << medium << " " << type;
    }

    // Both say a tone and play what they hear, 20 ms every 20 ms of the clock, until `done`
    // holds; false when it does not within a generous limit. The channels measure their rates
    // over seconds of the clock, which the faster-than-life exchanges of expectHeard do not fill.
    static bool talkInRealTimeUntil(Engine &first, Engine &second, const std::function<bool()> &done)
    {
        const Samples tone = voice::test::sweep(0.02, 500, 500);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto next = std::chrono::steady_clock::now();
        for (int packet = 0; std::chrono::steady_clock::now() < deadline; ++packet) {
            if (packet % 10 == 0 && done())
                return true;
            for (Engine *engine : {&first, &second}) {
                engine->speak(tone);
                engine->listen(2);
            }
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
        return false;
    }

    // Each hears the other's speech and sees the other's camera, its pictures' counters
    // advancing, and each channel measured both directions.
    static void expectConversation(Engine &first, Engine &second)
    {
        ::tlv::test::expectHeard(first, second, ::tlv::test::LipSync::Holding);
        ::tlv::test::expectHeard(second, first, ::tlv::test::LipSync::Holding);
        for (auto [self, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
            self->watch(other->userId);
            const std::vector<std::uint32_t> counters = self->picturesOf(other->userId)->waitFor(10);
            EXPECT_GE(counters.size(), 10u) << self->userId;
            EXPECT_TRUE(::tlv::test::advancing(counters)) << self->userId << ": " << ::testing::PrintToString(counters);
            EXPECT_EQ(self->picturesOf(other->userId)->otherFormats(), 0);
        }
        EXPECT_TRUE(talkInRealTimeUntil(first, second, [&]() {
            return first.measuredBothWays(second.userId) && second.measuredBothWays(first.userId);
        }));
    }

    ::tlv::test::PulseAudioDaemon sound{{"module-null-sink sink_name=speaker", "module-null-source source_name=microphone"}};
    ::tlv::test::LogCapture log;
};

TEST_F(TwoEnginesCallTest, TheEnginesTalkThroughTheMediaService)
{
    Engine alice(431, authorityPem());
    Engine bob(432, authorityPem());
    joinThroughService(alice, bob);
    expectConversation(alice, bob);
}

// With two receivers each sends its camera in two layers; the service relays one of them, and
// each keeps seeing both others' cameras, seconds of pictures in order.
TEST_F(TwoEnginesCallTest, ThreeEnginesKeepSeeingEachOthersCameras)
{
    Engine alice(437, authorityPem());
    Engine bob(438, authorityPem());
    Engine carol(439, authorityPem());
    const std::vector<Engine *> engines{&alice, &bob, &carol};
    for (Engine *engine : engines) {
        engine->startCamera();
        ASSERT_EQ(engine->connect(description(*engine, service)), 0);
    }
    expectMet(alice, bob);
    expectMet(alice, carol);
    expectMet(bob, carol);
    for (Engine *self : engines)
        for (Engine *other : engines)
            if (self != other)
                self->watch(other->userId);
    for (Engine *self : engines) {
        for (Engine *other : engines) {
            if (self == other)
                continue;
            const std::vector<std::uint32_t> counters = self->picturesOf(other->userId)->waitFor(kSecondsOfPictures);
            EXPECT_GE(counters.size(), kSecondsOfPictures)
                << self->userId << " of " << other->userId << ": " << other->videoReport(self->userId) << "; "
                << self->videoReport(other->userId);
            EXPECT_TRUE(::tlv::test::advancing(counters))
                << self->userId << " of " << other->userId << ": " << ::testing::PrintToString(counters);
        }
    }
}

// Once relayed, the service tells both to go to each other directly; both links of both move,
// and the audio follows.
TEST_F(TwoEnginesCallTest, TheEnginesTalkPeerToPeerOnceTheServiceSaysSo)
{
    Engine alice(433, authorityPem());
    Engine bob(434, authorityPem());
    joinThroughService(alice, bob);
    ASSERT_EQ(service.command(QStringLiteral(R"({"op": "p2p", "scope": "%1"})").arg(QString::fromStdString(kScope))), 2)
        << service.output().toStdString();
    expectTransport(alice, "MEDIA_TRANSPORT_TYPE_UDP_P2P");
    expectTransport(bob, "MEDIA_TRANSPORT_TYPE_UDP_P2P");
    expectConversation(alice, bob);
}

// Alice's media links are made on host 1, which cannot reach the service's media endpoint on
// host 0: coturn relays for her over TLS. Her management link and all of Bob stay on host 0.
TEST_F(TwoEnginesCallTest, TheEnginesTalkThroughCoturnWhenTheDirectPathIsBlocked)
{
    ::tlv::test::ServiceBehindTurn remote(directory.path(), authority);
    if (!remote.create())
        GTEST_SKIP() << "network namespaces cannot be made here: " << remote.hosts.reason();
    std::optional<Engine> alice;
    std::optional<Engine> bob;
    {
        ::tlv::test::InsideNamespace inside(remote.hosts.descriptor(0));
        ASSERT_TRUE(inside.entered());
        ASSERT_TRUE(remote.start()) << remote.service.output().toStdString() << remote.turn.output().toStdString();
        // Their threads start here, inside host 0.
        alice.emplace(435, authorityPem(), Engine::Placement{remote.hostOneOptions(), remote.hosts.descriptor(1)});
        bob.emplace(436, authorityPem());
    }
    alice->startCamera();
    bob->startCamera();
    ConnectionDescription aliceDescription = description(*alice, remote.service);
    aliceDescription.transportSettings = remote.hostOneSettings();
    ASSERT_EQ(alice->connect(aliceDescription), 0) << log.text() << remote.turn.output().toStdString();
    ASSERT_EQ(bob->connect(description(*bob, remote.service)), 0) << log.text();
    expectMet(*alice, *bob);
    expectTransport(*alice, "MEDIA_TRANSPORT_TYPE_TCP_RELAY");
    expectTransport(*bob, "MEDIA_TRANSPORT_TYPE_UDP_RELAY");
    expectConversation(*alice, *bob);
}

}  // namespace
}  // namespace tlv::logic::test
