// The service facade over recording media and scope connections that only record: where
// properties, device calls, screen sources, the local preview and events go, and which
// authorities its management links trust.
#include "tests/tlv_sdk/logic/facade/FacadeMediaDoubles.h"
#include "tests/tlv_sdk/logic/manager/ManagerTestDoubles.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"
#include "tests/tlv_sdk/support/TemporaryDirectory.h"

#include "tlv_sdk/src/client/core/logic/facade/RStratelServiceFacade.h"
#include "tlv_sdk/src/client/core/logic/facade/ServiceFacadeFactory.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tlv::logic::test {
namespace {

using media::test::FacadeMediaController;
using ::tlv::test::codeOf;

// Regular connections are recording fakes named "c1", "c2", ...; no network tests.
class FakeConnectionFactory : public ScopeConnectionFactory {
public:
    explicit FakeConnectionFactory(Journal journal) : journal_(std::move(journal)) {}

    std::shared_ptr<ScopeConnection> createScopeConnection(std::shared_ptr<media::MediaController>,
                                                           std::shared_ptr<utils::TaskProcessor>) override
    {
        // The number comes from the size before the push: with none made yet the name is "c1",
        // then "c2". Expected journal lines depend on this order of creation.
        made.push_back(std::make_shared<FakeScopeConnection>("c" + std::to_string(made.size() + 1), journal_));
        return made.back();
    }
    std::shared_ptr<NetQTestConn> createTestConnection(std::shared_ptr<media::MediaController>,
                                                       std::shared_ptr<utils::TaskProcessor>) override
    {
        return nullptr;
    }

    // Shares ownership with whoever asked for the connection, so a test can still inspect what it
    // was given; made[0] is "c1".
    std::vector<std::shared_ptr<FakeScopeConnection>> made;

private:
    Journal journal_;
};

// Builds a facade from the fakes and calls it directly on the test's thread. What the connections
// were asked lands in `journal`, while device, camera and controller calls land in
// `media->journal`; a test of routing has to look at both.
class ServiceFacadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = std::make_shared<RStratelServiceFacade>(connections, logic, config);
        // The factory hands back the fixture's own controller, so tests can set it up and read its
        // journal. It also keeps the event listener it is given, through which a test later plays
        // the part of the media threads. The pointer stays weak so that the fixture does not
        // prolong the listener's life once the facade is dropped.
        facade->init([this](std::weak_ptr<media::MediaControllerEventListener> listener,
                            std::shared_ptr<utils::TaskProcessor>) {
            mediaListener = std::move(listener);
            return media;
        });
        facade->addPluginEventListener(listener);
    }

    void TearDown() override
    {
        // The facade goes first, while the processor it was built with is still running. Resetting
        // does no harm when the test has already dropped it.
        facade.reset();
        logic->stop(false);
    }

    // Connects the scope through the URL of a made-up streamer.
    void connect(const std::string &scopeId)
    {
        ConnectionDescription description;
        // The scope travels only in the URL: for "hall" it is "streamer.test:4443/hall", which
        // reaches the connection as scope "hall" at "streamer.test:4443". The scopeId field is not
        // set.
        description.url = "streamer.test:4443/" + scopeId;
        facade->connect(description);
    }

    // Returns the entries since the last call and empties the vector in place. The connections
    // share that same vector, so their later calls still arrive in it.
    std::vector<std::string> takeJournal() { return std::exchange(*journal, {}); }

    std::shared_ptr<utils::TaskProcessor> logic = std::make_shared<utils::TaskProcessor>("/base logic AO/");
    std::shared_ptr<ServiceConfig> config = std::make_shared<ServiceConfig>();
    // Has to stay above `connections`, whose initializer reads it, because members are initialized
    // in the order of declaration.
    Journal journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<FakeConnectionFactory> connections = std::make_shared<FakeConnectionFactory>(journal);
    std::shared_ptr<FacadeMediaController> media = std::make_shared<FacadeMediaController>();
    std::weak_ptr<media::MediaControllerEventListener> mediaListener;
    std::shared_ptr<RecordingPluginListener> listener = std::make_shared<RecordingPluginListener>();
    std::shared_ptr<RStratelServiceFacade> facade;
};

TEST_F(ServiceFacadeTest, PropertiesGoWhereTheirKeySends)
{
    connect("room");
    takeJournal();
    struct Case {
        const char *key;
        const char *value;
        std::vector<std::string> connections;  // what the scope's connection was asked
        std::vector<std::string> devices;      // what the device controller was asked
    };
    // The rows run in turn on one facade, so settings carry over from row to row. Keys under
    // "global.dev" lose those two sections, as "global.dev.audio.agc" becomes "audio.agc", but
    // "global.dev" alone is passed on as "dev". For audioEnabled "1" switches on, while "true"
    // counts as off.
    const Case cases[] = {
        {"global.mark.anything", "x", {}, {}},
        {"global.dev.audio.agc", "1", {}, {"devices.set audio.agc=1"}},
        {"global.dev", "1", {}, {"devices.set dev=1"}},
        {"global.dev.audioEnabled", "true", {"c1 disable audio"}, {}},
        {"global.dev.audioEnabled", "1", {"c1 enable audio"}, {}},
        {"global.dev.audioEnabled", "0", {"c1 disable audio"}, {}},
        {"global.service.connectionAttempts", "3", {}, {}},
        {"global.colour", "blue", {}, {}},
        {"room.audio.fec", "on", {"c1 set audio/fec=on"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // takeJournal empties the connections' journal as it reads, but the media journal has to
        // be cleared by hand or the previous row's calls would be compared again.
        media->journal->clear();
        tlv::test::LogCapture log;
        EXPECT_EQ(codeOf([&]() { facade->setByKey(c.key, c.value); }), 0);
        EXPECT_EQ(takeJournal(), c.connections);
        EXPECT_EQ(media->journal->calls(), c.devices);
        // Only "global.colour" may warn. Making one side a std::string compares the text; two char
        // pointers would compare addresses.
        EXPECT_EQ(log.contains(logging::WARN, "Got unhandled global property: "), c.key == std::string("global.colour"));
    }
    // This row left nothing in either journal; its effect shows in the ServiceConfig that the
    // fixture shares with the facade.
    EXPECT_EQ(config->connectionAttempts(), 3);
    // Audio stayed off for a connection made later.
    facade->setByKey("global.dev.audioEnabled", "no");
    connect("hall");
    // "c2 disable audio" stands before "c2 connect", so a new connection learns the setting before
    // it starts to connect.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"c1 disable audio", "c2 disable audio",
                                                       "c2 connect hall streamer.test:4443"}));

    EXPECT_EQ(facade->getByKey("global.dev.audio.agc"), "value of audio.agc");
    EXPECT_EQ(facade->getByKey("global.service.userDevice"), "");
    EXPECT_EQ(facade->getByKey("room.audio.fec"), "on");
    // A key of one section names no property and gives 1002, for "global" and for a connected
    // scope alike. A complete key whose scope is not connected gives 1001.
    EXPECT_EQ(codeOf([&]() { facade->setCustomValue({"global"}, "1"); }), 1002);
    EXPECT_EQ(codeOf([&]() { facade->getCustomValue({"room"}); }), 1002);
    EXPECT_EQ(codeOf([&]() { facade->setByKey("elsewhere.audio.fec", "on"); }), 1001);
}

// The media service's links trust the CA bundle the client names beside the system's; a file
// that cannot be read adds nothing, and the links keep to the system's authorities.
TEST_F(ServiceFacadeTest, CaBundleReachesTheManagementLinkOnlyWhenReadable)
{
    EXPECT_EQ(managementLinkSettingsOf(*config).tls.trustedAuthorityPem, "");

    tlv::test::TemporaryDirectory directory;
    const std::string bundle = directory.write("authorities.pem", "-----BEGIN CERTIFICATE-----\n");
    facade->setByKey("global.service.caBundlePath", bundle);
    // The settings are derived from the configuration at each call, so a property set later is
    // seen by the next one. The file's text is carried over unchanged, which is why a lone header
    // line will do here.
    EXPECT_EQ(managementLinkSettingsOf(*config).tls.trustedAuthorityPem, "-----BEGIN CERTIFICATE-----\n");

    tlv::test::LogCapture log;
    facade->setByKey("global.service.caBundlePath", bundle + ".missing");
    // The new path replaces the old one even though reading it fails; the bundle loaded before
    // does not linger.
    EXPECT_EQ(managementLinkSettingsOf(*config).tls.trustedAuthorityPem, "");
    EXPECT_TRUE(log.contains(logging::WARN, "Cannot read the trusted authorities from " + bundle + ".missing"));
}

TEST_F(ServiceFacadeTest, DeviceCallsReachTheDeviceControllerAndFailedSelectionsTellTheScopes)
{
    // A scope has to be connected, or there would be no connection to hear of the failed
    // selections below.
    connect("room");
    takeJournal();
    EXPECT_EQ(facade->getVideoCaptureDeviceNames(), (std::map<std::string, std::string>{{"cam-1", "Front camera"}}));
    facade->setVideoCaptureDevice("cam-1");
    facade->setSpeakersVolume(30);
    facade->playTestSound("");
    EXPECT_EQ(facade->getMicrophoneVolume(), 60);
    EXPECT_EQ(codeOf([&]() { facade->setAudioCaptureDevice(1); }), 0);
    // Successful device calls stay between the facade and the device controller; the scope hears
    // nothing of them.
    EXPECT_TRUE(takeJournal().empty());

    // The double throws 4003; the facade tells the connection which kind of device failed and
    // still lets the error through to the caller.
    EXPECT_EQ(codeOf([&]() { facade->setAudioCaptureDevice(-1); }), 4003);
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"c1 capture device"}));
    EXPECT_EQ(codeOf([&]() { facade->setAudioOutputDevice(-1); }), 4003);
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"c1 output device"}));
    EXPECT_EQ(media->journal->callsStartingWith({"devices."}),
              (std::vector<std::string>{"devices.setVideoCaptureDevice cam-1", "devices.setSpeakersVolume 30",
                                        "devices.playTestSound ", "devices.setAudioCaptureDevice 1",
                                        "devices.setAudioCaptureDevice -1", "devices.setAudioOutputDevice -1"}));
}

// The plug-in entry injectFrame ends here: the frame goes on to the media controller unread.
TEST_F(ServiceFacadeTest, AnInjectedFrameReachesTheMediaController)
{
    const TLVVideoFrame frame{};
    EXPECT_EQ(facade->injectFrame(&frame), 0);
    EXPECT_EQ(media->journal->callsStartingWith({"controller.inject"}),
              (std::vector<std::string>{"controller.injectFrame"}));
}

TEST_F(ServiceFacadeTest, ScreenSourcesWithoutThumbnailAreLeftOut)
{
    media->screen->sources = {{"window_7", "Editor"}, {"desktop_0", "Desktop"}, {"window_9", "Hidden"}};
    // "window_9" has no entry here, so of the three sources two remain. "desktop_0" comes out
    // ahead of "window_7", although it is named second in both lists.
    media->screen->thumbnails = {{"window_7", {"iVBOR7", 160, 90}}, {"desktop_0", {"iVBOR0", 160, 100}}};
    Json::Value sources;
    facade->getScreenCaptureSources(sources, 160);
    EXPECT_EQ(media->screen->askedWidth, 160);
    // Has to be an ASSERT: indexing a Json::Value past its end would add null elements instead of
    // failing.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0]["id"], "desktop_0");
    EXPECT_EQ(sources[0]["title"], "Desktop");
    EXPECT_EQ(sources[0]["image"]["base64"], "iVBOR0");
    EXPECT_EQ(sources[0]["image"]["height"], 100);
    EXPECT_EQ(sources[1]["id"], "window_7");
    EXPECT_EQ(sources[1]["image"]["width"], 160);

    media->screen->thumbnails.clear();
    // `sources` still holds the two entries of the first call, so this also shows that old content
    // is replaced. isArray is needed beside empty(), which is true for a null value as well.
    EXPECT_TRUE(facade->getScreenCaptureSources(sources, 160).isArray());
    EXPECT_TRUE(sources.empty());
}

// The preview is one of the camera's users while it runs.
TEST_F(ServiceFacadeTest, LocalPreviewNeedsACameraAndRunsOnce)
{
    EXPECT_EQ(codeOf([&]() { facade->startLocalVideo(); }), 4001);
    media->cameraSelected = true;
    const std::string sink = facade->startLocalVideo();
    EXPECT_EQ(sink, "sink-2");  // the first sink was dropped with the failure
    // Starting again while the preview runs returns the same sink and, as the journal below shows,
    // does not acquire the camera a second time.
    EXPECT_EQ(facade->startLocalVideo(), sink);
    facade->stopLocalVideo();
    facade->stopLocalVideo();
    // Two starts and two stops leave one pair of each call. The camera is acquired before the sink
    // is added and released only after the sink is removed.
    EXPECT_EQ(media->journal->callsStartingWith({"camera."}),
              (std::vector<std::string>{"camera.acquire", "camera.addFrameReceiver sink-2",
                                        "camera.removeFrameReceiver sink-2", "camera.release"}));
    // Sink numbers are not reused: the failed start took 1, the first preview 2, and a start after
    // stopping takes 3.
    EXPECT_EQ(facade->startLocalVideo(), "sink-3");
}

TEST_F(ServiceFacadeTest, ProxyCredentialsNeedAProxyAndANewProxyDropsThem)
{
    EXPECT_EQ(codeOf([&]() { facade->setProxyCredentials("user", "secret"); }), 1002);
    EXPECT_EQ(facade->setProxyServer("https", "proxy.test", 3128), 0);
    facade->setProxyCredentials("user", "secret");
    // "room" connects while the https proxy and its credentials are set, "hall" only after the
    // switch to socks. Each connection shows the proxy settings in force when it was connected.
    connect("room");
    facade->setProxyServer("socks", "proxy.test", 1080);
    connect("hall");
    ASSERT_EQ(connections->made.size(), 2u);
    // Dereferences the proxy without a check, so it suits only connections made while a proxy was
    // set; the size assertion above guards the index.
    const auto proxyOf = [this](int index) { return *connections->made[index]->connected.transportSettings.proxy; };
    EXPECT_EQ(proxyOf(0).type, "https");
    EXPECT_EQ(proxyOf(0).port, 3128);
    EXPECT_EQ(proxyOf(0).username, "user");
    EXPECT_EQ(proxyOf(0).password, "secret");
    EXPECT_EQ(proxyOf(1).type, "socks");
    EXPECT_EQ(proxyOf(1).host, "proxy.test");
    EXPECT_TRUE(proxyOf(1).username.empty());
    EXPECT_TRUE(proxyOf(1).password.empty());
}

// Device and rendering news arrive on their own threads and reach every listener, in the
// order they were added, on the logic thread; once the facade is gone, nothing more.
TEST_F(ServiceFacadeTest, MediaNewsReachEveryListenerOnTheLogicThread)
{
    auto second = std::make_shared<RecordingPluginListener>();
    facade->addPluginEventListener(second);
    facade->removePluginEventListener(second);  // has no effect
    // lock() gives the thread a strong reference of its own, which keeps the listener alive while
    // the calls run.
    std::thread device([listener = mediaListener.lock()]() {
        listener->onMicActivity(12);
        listener->onSpeakerActivity(3);
        listener->onNotice(1);
        listener->onMicGain(80);
        listener->onDeviceListChanged(true, false, true);
    });
    // Joining before the renderer starts fixes the order of the news, so the frame size is sure to
    // come last.
    device.join();
    std::thread renderer([this]() { facade->onFrameSizeChanged(640, 360, "sink-1"); });
    renderer.join();
    // Of the five device calls three come through: speaker activity and the notice give the
    // listeners no event. The flags true, false, true appear as "101".
    const std::vector<std::string> expected{"mic activity 12", "mic gain 80", "devices 101",
                                            "frame size sink-1 640x360"};
    // `second` was added last and the frame size is the last event, so once it arrives here both
    // listeners have everything and can be compared.
    ASSERT_TRUE(second->waitFor("frame size"));
    EXPECT_EQ(listener->events(), expected);
    EXPECT_EQ(second->events(), expected);

    // Posted while the facade lives, run after it went.
    std::promise<void> gate;
    // Holds the logic thread until the gate opens, so the mic gain posted next has to wait in the
    // queue while the facade is destroyed. The closure carries its own copy of the shared future.
    logic->post([opened = gate.get_future().share()]() { opened.wait(); });
    mediaListener.lock()->onMicGain(5);
    facade.reset();
    gate.set_value();
    std::promise<void> drained;
    // Queued behind the mic gain task, so once this one has run, that one is over too. Without the
    // wait the check below could pass merely by being too early.
    logic->post([&]() { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_EQ(listener->events(), expected);
}

}  // namespace
}  // namespace tlv::logic::test
