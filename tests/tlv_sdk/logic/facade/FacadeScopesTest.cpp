// The facade connecting to scopes through the local chat service's streamer resolver and the
// local media service: retries, re-resolutions, the auxiliary endpoint, deferred disconnects,
// the network test and release. The management links are real and trust the authorities of
// the configuration; the media links come from test transports.
#include "tests/service/ChatService.h"
#include "tests/service/streamer/LocalMediaService.h"
#include "tests/support/TestCa.h"
#include "tests/tlv_sdk/logic/facade/FacadeMediaDoubles.h"
#include "tests/tlv_sdk/logic/manager/ManagerTestDoubles.h"
#include "tests/tlv_sdk/logic/scope/ScopeTestDoubles.h"
#include "tests/tlv_sdk/netio/LoopbackPeers.h"
#include "tests/tlv_sdk/support/ErrorCode.h"
#include "tests/tlv_sdk/support/LogCapture.h"

#include "tlv_sdk/src/client/core/logic/facade/ServiceFacadeFactory.h"
#include "tlv_sdk/src/common/StratelException.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <ctime>
#include <future>

namespace tlv::logic::test {
namespace {

using media::test::FacadeMediaController;
using ::tlv::test::codeOf;
using namespace std::chrono_literals;

const std::string kScope = "room-47";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList linesOf(const QString &path)
{
    return QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A media service, and a chat service whose resolver answers `streamer` (and `aux`) for it;
// "media" stands for the media service's own address.
class FacadeScopesTest : public ::testing::Test {
protected:
    void startServices(const QString &streamer, const QString &aux = {})
    {
        ASSERT_TRUE(authority.isValid());
        ASSERT_TRUE(media.start());
        const QString mediaAddress = QStringLiteral("127.0.0.1:%1").arg(media.port());
        ChatService::Options options;
        options.streamer = streamer == QLatin1String("media") ? mediaAddress : streamer;
        options.auxEndpoint = aux == QLatin1String("media") ? mediaAddress : aux;
        options.secretFile = directory.filePath(QStringLiteral("call-signing-secret"));
        ASSERT_TRUE(chat.start(options)) << chat.errorText().toStdString();

        // One file with both authorities: the resolver's web host and the streamer.
        const QString bundle = directory.filePath(QStringLiteral("authorities.pem"));
        QFile file(bundle);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(readAll(chat.caCertificatePath()) + readAll(authority.caCertificatePath()));
        file.close();
        run([&]() {
            facade->setByKey("global.service.caBundlePath", bundle.toStdString());
            facade->setByKey("global.service.streamer.endpointResolver", chat.resolverUrl().toStdString());
            facade->setApplicationId(LocalMediaService::kAppId);
            facade->startEventsTracking(eventsFile().toStdString());
        });
    }

    // As the library makes it, with test media links. With a connect limit, the management
    // links take the configuration's settings but give up sooner.
    void makeFacade(std::optional<std::chrono::milliseconds> connectLimit = std::nullopt)
    {
        transports.prepare = comeUpAtOnce;
        ScopeConnectionParts parts;
        parts.transportFactory = transports.factory();
        parts.statsPublisherFactory = [](std::shared_ptr<utils::TaskProcessor>) {
            return std::make_shared<RecordingStatsPublisher>();
        };
        const MediaControllerFactory mediaFactory = [this](auto, auto) { return mediaController; };
        if (!connectLimit) {
            facade = createServiceFacade(logic, mediaFactory, std::move(parts));
        } else {
            auto config = std::make_shared<ServiceConfig>();
            parts.managementLinkSettings = [config, limit = *connectLimit]() {
                comm::ManagementLinkSettings settings = managementLinkSettingsOf(*config);
                settings.connectLimit = limit;
                return settings;
            };
            facade = std::make_shared<RStratelServiceFacade>(createScopeConnectionFactory(std::move(parts)), logic,
                                                             config);
            facade->init(mediaFactory);
        }
        facade->addPluginEventListener(listener);
    }

    void TearDown() override
    {
        if (facade)
            run([&]() { facade->release(); });
        facade.reset();
        logic->stop(false);
    }

    // Runs `call` on the logic thread; the code it throws, 0 when it returns.
    int run(std::function<void()> call)
    {
        std::promise<int> result;
        logic->post([&]() { result.set_value(codeOf(call)); });
        return result.get_future().get();
    }

    ConnectionDescription description(std::int64_t userId, const std::string &scopeId = kScope)
    {
        ConnectionDescription made;
        made.scopeId = scopeId;
        made.authDetails.userId = userId;
        made.authDetails.expires = std::time(nullptr) + 600;
        made.authDetails.salt = "salt-" + std::to_string(userId);
        made.authDetails.signature = signCallCredentials(media.secret(), LocalMediaService::kAppId, scopeId, userId,
                                                         made.authDetails.expires, made.authDetails.salt);
        made.authDetailsText = R"({"expires":)" + std::to_string(made.authDetails.expires) + R"(,"salt":")" +
                               made.authDetails.salt + R"(","signature":")" + made.authDetails.signature +
                               R"(","userId":)" + std::to_string(userId) + "}";
        made.connectionTimeout = 20000;
        return made;
    }

    int connect(const ConnectionDescription &description)
    {
        return run([&]() { facade->connect(description); });
    }

    QString eventsFile() const { return directory.filePath(QStringLiteral("events.log")); }
    QStringList resolverRequests() const { return linesOf(chat.resolverRequestsFile()); }

    QTemporaryDir directory;
    TestCa authority{directory.path(), QStringLiteral("streamer")};
    LocalMediaService media{directory.path(), authority.serverCertificatePath(), authority.serverKeyPath()};
    ChatService chat;
    TestTransports transports;
    std::shared_ptr<utils::TaskProcessor> logic = std::make_shared<utils::TaskProcessor>("/base logic AO/");
    std::shared_ptr<FacadeMediaController> mediaController = std::make_shared<FacadeMediaController>();
    std::shared_ptr<RecordingPluginListener> listener = std::make_shared<RecordingPluginListener>();
    std::shared_ptr<RStratelServiceFacade> facade;
};

// A streamer that takes the TCP connection and never answers TLS: every attempt ends with
// 2002, and each retry asks the resolver again, telling it the streamer that failed.
TEST_F(FacadeScopesTest, UnreachableResolvedStreamerIsRetriedWithReResolutionsUntilTheAttemptsAreUsed)
{
    SilentServer silent;
    makeFacade(300ms);
    const QString silentAddress = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    startServices(silentAddress);
    struct Case {
        const char *attempts;  // as configured; empty: the default
        int expected;
    };
    for (const Case &c : {Case{"", 5}, Case{"1", 1}}) {
        SCOPED_TRACE(c.expected);
        if (*c.attempts != '\0')
            run([&]() { facade->setByKey("global.service.connectionAttempts", c.attempts); });
        const int requestsBefore = resolverRequests().size();
        tlv::test::LogCapture log;
        EXPECT_EQ(connect(description(1)), 2002);

        for (int attempt = 1; attempt <= c.expected; ++attempt) {
            const std::string line = "Trying to connect to the streamer. Attempt " + std::to_string(attempt) + "/" +
                                     std::to_string(c.expected);
            EXPECT_EQ(log.count(logging::NOTE, line), 1) << line;
        }
        EXPECT_EQ(log.count(logging::NOTE, "Trying to connect to the streamer. Attempt "), c.expected);
        EXPECT_EQ(log.count(logging::WARN, "Failed to connect to streamer returned by RaZ. Retrying"), c.expected - 1);
        EXPECT_EQ(log.count(logging::ERROR, "Failed to connect to streamer as retry limit was reached"), 1);
        const QStringList requests = resolverRequests().mid(requestsBefore);
        ASSERT_EQ(requests.size(), c.expected);
        EXPECT_FALSE(requests[0].contains(QStringLiteral("reconnect")));
        for (int retry = 1; retry < requests.size(); ++retry)
            EXPECT_TRUE(requests[retry].endsWith(QStringLiteral("&reconnect=true&streamer=") + silentAddress))
                << requests[retry].toStdString();
    }
    EXPECT_FALSE(QString::fromUtf8(readAll(eventsFile())).contains(QStringLiteral("connectedViaSignalingProxy")));
}

// The resolved streamer cannot be reached but its auxiliary endpoint can: the second attempt
// goes there without asking the resolver again. A second connect to the same scope fails
// after its own resolution; deferred disconnects run, or answer when cancelled.
TEST_F(FacadeScopesTest, AuxiliaryEndpointFallbackThenDuplicateScopeAndDeferredDisconnects)
{
    SilentServer silent;
    // The limit must also let the real service's handshake through on a loaded machine (under a
    // sanitizer, 300 ms did not), while the silent server still uses it all up.
    makeFacade(5s);
    startServices(QStringLiteral("127.0.0.1:%1").arg(silent.port()), QStringLiteral("media"));
    {
        tlv::test::LogCapture log;
        ASSERT_EQ(connect(description(1)), 0);
        EXPECT_EQ(log.count(logging::NOTE, "Trying to connect to the streamer. Attempt "), 2);
        EXPECT_EQ(log.count(logging::WARN, "Failed to connect to streamer returned by RaZ"), 0);
    }
    EXPECT_EQ(resolverRequests().size(), 1);
    EXPECT_TRUE(QString::fromUtf8(readAll(eventsFile())).contains(QStringLiteral("connectedViaSignalingProxy")));
    ASSERT_TRUE(media.waitForLine(QStringLiteral("auth ok user=1 scope=room-47")));

    {
        tlv::test::LogCapture log;
        EXPECT_EQ(connect(description(2)), 1001);
        EXPECT_TRUE(log.contains(logging::ERROR, "Trying to connect to already connected scope"));
    }
    EXPECT_EQ(resolverRequests().size(), 2);

    // Cancelled: answered with an error at once, and the scope stays.
    std::promise<std::string> cancelled;
    EXPECT_EQ(run([&]() {
                  facade->deferredDisconnect(kScope, 60000, [&](const CallOutcome &outcome) {
                      const auto *error = std::get_if<StratelException>(&outcome);
                      cancelled.set_value(error ? std::to_string(error->code()) + " " + error->what() : "done");
                  });
              }),
              0);
    EXPECT_EQ(run([&]() { facade->cancelDeferredDisconnect(kScope); }), 0);
    EXPECT_EQ(cancelled.get_future().get(), "1001 Deferred disconnect was cancelled");
    EXPECT_EQ(run([&]() { facade->cancelDeferredDisconnect(kScope); }), 1001);
    EXPECT_EQ(run([&]() { facade->sendMessage(kScope, "still here", std::nullopt); }), 0);

    // Carried out after the delay: the scope is gone when the completion runs.
    std::promise<bool> disconnected;
    EXPECT_EQ(run([&]() {
                  facade->deferredDisconnect(kScope, 50, [&](const CallOutcome &outcome) {
                      disconnected.set_value(std::holds_alternative<Json::Value>(outcome) &&
                                             codeOf([&]() { facade->disconnect(kScope); }) == 1001);
                  });
              }),
              0);
    EXPECT_TRUE(disconnected.get_future().get());
    EXPECT_TRUE(media.waitForLine(QStringLiteral("link ended")));
    EXPECT_EQ(run([&]() { facade->deferredDisconnect(kScope, 50, [](const CallOutcome &) {}); }), 1001);

    // Connected again: the streamer first, then the auxiliary endpoint.
    ASSERT_EQ(connect(description(3)), 0);
    EXPECT_EQ(QString::fromUtf8(readAll(eventsFile())).count(QStringLiteral("connectedViaSignalingProxy")), 2);
}

// A test runs once at a time; release ends a running test and the preview before the media go.
TEST_F(FacadeScopesTest, NetworkTestRunsOnceAtATimeAndReleaseEndsItWithThePreview)
{
    makeFacade();
    startServices(QStringLiteral("media"));
    ConnectionDescription test = description(9, "");
    test.url = "127.0.0.1:" + std::to_string(media.port());
    EXPECT_EQ(run([&]() { facade->networkTest(description(9), [](int, int, const std::string &) {}); }), 1002);

    std::promise<std::string> outcome;
    ASSERT_EQ(run([&]() {
                  facade->networkTest(test, [&](int quality, int code, const std::string &) {
                      outcome.set_value(std::to_string(quality) + " " + std::to_string(code));
                  });
              }),
              0);
    EXPECT_EQ(outcome.get_future().get(), "4 0");
    EXPECT_TRUE(media.waitForLine(QStringLiteral("link ended")));
    EXPECT_EQ(resolverRequests().size(), 0);

    mediaController->holdNetworkTests = true;
    int completions = 0;
    ASSERT_EQ(run([&]() { facade->networkTest(test, [&](int, int, const std::string &) { ++completions; }); }), 0);
    EXPECT_EQ(run([&]() { facade->networkTest(test, [](int, int, const std::string &) {}); }), 1001);
    mediaController->cameraSelected = true;
    std::string sink;
    ASSERT_EQ(run([&]() { sink = facade->startLocalVideo(); }), 0);

    std::weak_ptr<media::MediaController> controller = mediaController;
    auto heldTest = mediaController->test;
    mediaController.reset();
    ASSERT_EQ(run([&]() { facade->release(); }), 0);
    EXPECT_TRUE(controller.expired());
    // The test's connection left the service, and a late result reaches nobody.
    EXPECT_TRUE(media.waitForLine(QStringLiteral("link ended")));
    heldTest->complete(4, 0, "");
    run([]() {});
    EXPECT_EQ(completions, 0);
}

}  // namespace
}  // namespace tlv::logic::test
