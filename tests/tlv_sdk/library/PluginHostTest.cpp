// A host of the plug-in interface: it loads the built library, finds the thirteen entry
// points by name and drives one service through them, as a program outside the engine would.
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <type_traits>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>
#include <gtest/gtest.h>

#include "tests/support/TestPaths.h"
#include "tests/tlv_sdk/library/HostProbe.h"
#include "tests/tlv_sdk/library/LoadedEngine.h"
#include "tests/tlv_sdk/library/WindowDiesMidDraw.h"
#include "tests/tlv_sdk/support/TemporaryDirectory.h"
#include "tlv_sdk/src/client/bindings/native_api/src/ServiceStub.h"

namespace tlv::test {
namespace {

using zeb::sstub::ServiceEntryPoints;
using zeb::sstub::ServiceHandle;

#define PLUGIN_ENTRY(name) engineExport<std::remove_pointer_t<decltype(ServiceEntryPoints::name)>>(#name)

// The answers the service sends through its result callback, by request id.
class Answers {
public:
    static void collect(const char* json, unsigned length, void* opaque) {
        Json::Value answer;
        Json::Reader().parse(std::string(json, length), answer);
        auto* self = static_cast<Answers*>(opaque);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->answers_.push_back(answer);
        self->changed_.notify_all();
    }
    static void ignoreEvent(const char*, unsigned, void*) {}

    // "ok <result>" or "error <code> <message>" for the request with `id`; empty when none came.
    std::string waitFor(const std::string& id) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::string found;
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !(found = answerTo(id)).empty(); });
        return found;
    }
    // The same without waiting.
    std::string received(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        return answerTo(id);
    }

private:
    std::string answerTo(const std::string& id) const {
        for (const Json::Value& answer : answers_) {
            if (answer["id"].asString() == id) {
                std::string result = Json::FastWriter().write(answer["result"]);
                result.pop_back();  // the writer's newline
                return answer["status"].asBool() ? "ok " + result
                                                 : "error " + std::to_string(answer["errorCode"].asInt()) + " " +
                                                       answer["errorMessage"].asString();
            }
        }
        return "";
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Json::Value> answers_;
};

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string version = "3.0.2.10";
        ASSERT_EQ(entries.createService(&Answers::collect, &Answers::ignoreEvent, version.data(),
                                        static_cast<int>(version.size()), &answers, &service),
                  0);
        ASSERT_NE(service, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(entries.setResourcesPath("", 0), 0);
        if (service != nullptr) {
            EXPECT_EQ(entries.disposeService(service), 0);
        }
    }

    void startPreviewRenderer(Repaints& repaints, int& rendererId);
    // Another renderer of that preview; `windowMode` as the record's value.
    int startRenderer(Repaints& repaints, std::int32_t windowMode);

    std::string call(const std::string& id, const std::string& method, const std::string& params) {
        const std::string request =
            R"({"id":")" + id + R"(","methodName":")" + method + R"(","params":)" + params + "}";
        EXPECT_EQ(entries.invoke(service, request.data(), static_cast<int>(request.size())), 0);
        return answers.waitFor(id);
    }

    const ServiceEntryPoints entries{
        PLUGIN_ENTRY(createService),
        PLUGIN_ENTRY(disposeService),
        PLUGIN_ENTRY(invoke),
        PLUGIN_ENTRY(getMethods),
        PLUGIN_ENTRY(getVersion),
        PLUGIN_ENTRY(setResourcesPath),
        PLUGIN_ENTRY(startRender),
        PLUGIN_ENTRY(startDirectRender),
        PLUGIN_ENTRY(stopRender),
        PLUGIN_ENTRY(draw),
        PLUGIN_ENTRY(injectFrame),
        PLUGIN_ENTRY(externalRecordingInsertData),
        PLUGIN_ENTRY(externalPlayoutGetData),
    };
    Answers answers;
    ServiceHandle service = nullptr;
    // Drawn into by a preview's renderer; it outlives the service, whose renderers draw into it.
    std::unique_ptr<DrawingSurfaces> surfaces;
    std::string previewSink;
};

TEST_F(PluginHostTest, KnownAndUnknownMethodsAreAnsweredThroughTheResultCallback) {
    EXPECT_EQ(call("1", "getVersion", "null"), R"(ok "3.0.2.10")");
    EXPECT_EQ(call("2", "noSuchMethod", "[]"), "error -1 Method is not recognized: noSuchMethod");
    int methods = -1;
    EXPECT_EQ(entries.getMethods(service, &methods), 0);
    EXPECT_EQ(methods, 0);
}

TEST_F(PluginHostTest, NullHandlesAndEmptyRequestsAreRefused) {
    const std::string request = R"({"id":"9","methodName":"getVersion","params":null})";
    const TLVDrawRequest drawing{};
    const TLVVideoFrame frame{};
    std::int16_t samples[160] = {};
    int count = 0;
    EXPECT_EQ(entries.invoke(nullptr, request.data(), static_cast<int>(request.size())), -1);
    EXPECT_EQ(entries.invoke(service, request.data(), 0), -1);
    EXPECT_EQ(entries.invoke(service, nullptr, 5), -1);
    EXPECT_EQ(entries.stopRender(nullptr, 1), -1);
    EXPECT_EQ(entries.draw(nullptr, &drawing), -1);
    EXPECT_EQ(entries.injectFrame(nullptr, &frame), -1);
    EXPECT_EQ(entries.externalRecordingInsertData(nullptr, samples, 160, 16000, 10), -1);
    EXPECT_EQ(entries.externalPlayoutGetData(nullptr, samples, 16000, 10, &count), -1);
    EXPECT_EQ(entries.disposeService(nullptr), -1);
    // None of them was answered; a later request still is.
    EXPECT_EQ(call("10", "getVersion", "null"), R"(ok "3.0.2.10")");
    EXPECT_EQ(answers.received("9"), "");
}

// Every pointer argument a host leaves null, with a live service: -1, nothing followed.
TEST_F(PluginHostTest, NullPointerArgumentsAreRefused) {
    const std::string version = "3.0.2.10";
    const auto length = static_cast<int>(version.size());
    ServiceHandle created = nullptr;
    std::int16_t samples[160] = {};
    int count = 0;
    const std::vector<std::pair<std::string, std::function<int()>>> calls{
        {"createService service",
         [&] {
             return entries.createService(&Answers::collect, &Answers::ignoreEvent, version.data(), length, &answers,
                                          nullptr);
         }},
        {"createService result callback",
         [&] {
             return entries.createService(nullptr, &Answers::ignoreEvent, version.data(), length, &answers, &created);
         }},
        {"createService event callback",
         [&] { return entries.createService(&Answers::collect, nullptr, version.data(), length, &answers, &created); }},
        {"createService version",
         [&] {
             return entries.createService(&Answers::collect, &Answers::ignoreEvent, nullptr, length, &answers,
                                          &created);
         }},
        {"getMethods count", [&] { return entries.getMethods(service, nullptr); }},
        {"getVersion size", [&] { return entries.getVersion(nullptr, nullptr); }},
        {"setResourcesPath path", [&] { return entries.setResourcesPath(nullptr, 4); }},
        {"startRender request", [&] { return entries.startRender(service, nullptr); }},
        {"startDirectRender request", [&] { return entries.startDirectRender(service, nullptr); }},
        {"draw request", [&] { return entries.draw(service, nullptr); }},
        {"injectFrame frame", [&] { return entries.injectFrame(service, nullptr); }},
        {"externalRecordingInsertData samples",
         [&] { return entries.externalRecordingInsertData(service, nullptr, 160, 16000, 10); }},
        {"externalPlayoutGetData buffer",
         [&] { return entries.externalPlayoutGetData(service, nullptr, 16000, 10, &count); }},
        {"externalPlayoutGetData count",
         [&] { return entries.externalPlayoutGetData(service, samples, 16000, 10, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        // Named before the call: a crash ends the program before any assertion could say which.
        std::cerr << "calling " << name << " null" << std::endl;
        EXPECT_EQ(call(), -1) << name;
    }
    EXPECT_EQ(created, nullptr);
}

// Runs `work` on a thread of its own with a stack of `bytes`, as a host's thread may have.
void runWithStack(std::size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* function) -> void* {
            (*static_cast<const std::function<void()>*>(function))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(created, 0);
    pthread_join(thread, nullptr);
}

// However deep its nesting, a request the service cannot read is dropped like any other text
// that is no request: taken, never answered, and the service goes on. The host's thread has a
// small stack: 999 levels, within the JSON library's own limit, would already run off its end.
TEST_F(PluginHostTest, DeeplyNestedRequestsAreDroppedLikeUnreadableOnes) {
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    const std::vector<std::pair<std::string, std::string>> requests{
        {"unreadable", R"({"id":"1","methodName":)"},
        {"only opened", std::string(5000, '[')},
        {"999 levels", nested(999)},
        {"5000 levels", nested(5000)},
        {"deep params", R"({"id":"2","methodName":"getVersion","params":)" + nested(999) + "}"},
        {"deep extra member", R"({"id":"3","methodName":"getVersion","params":null,"x":)" + nested(5000) + "}"},
    };
    for (const auto& [name, request] : requests) {
        std::cerr << "invoking " << name << std::endl;
        int taken = -2;
        runWithStack(256 * 1024, [&] {
            taken = entries.invoke(service, request.data(), static_cast<int>(request.size()));
        });
        EXPECT_EQ(taken, 0) << name;
    }
    EXPECT_EQ(call("4", "getVersion", "null"), R"(ok "3.0.2.10")");
    for (const char* id : {"1", "2", "3"}) {
        EXPECT_EQ(answers.received(id), "") << id;
    }
}

// A handle that names no live service, because it was disposed of or because the host made it
// up, is refused by every entry point that takes one, and never followed.
TEST_F(PluginHostTest, DisposedAndForgedHandlesAreRefused) {
    const std::string version = "3.0.2.10";
    Answers otherAnswers;
    ServiceHandle disposed = nullptr;
    ASSERT_EQ(entries.createService(&Answers::collect, &Answers::ignoreEvent, version.data(),
                                    static_cast<int>(version.size()), &otherAnswers, &disposed),
              0);
    ASSERT_EQ(entries.disposeService(disposed), 0);
    std::vector<unsigned char> garbage(4096, 0xA5);
    const auto forged = reinterpret_cast<ServiceHandle>(garbage.data());

    const std::string request = R"({"id":"1","methodName":"getVersion","params":null})";
    zeb::sstub::RenderRecord render{};
    zeb::sstub::DirectRenderRecord direct{};
    const TLVDrawRequest drawing{};
    const TLVVideoFrame frame{};
    std::int16_t samples[160] = {};
    int count = 0;
    for (const auto& [name, handle] : {std::pair{"disposed", disposed}, std::pair{"forged", forged}}) {
        const std::vector<std::pair<std::string, std::function<int()>>> calls{
            {"invoke", [&] { return entries.invoke(handle, request.data(), static_cast<int>(request.size())); }},
            {"startRender", [&] { return entries.startRender(handle, &render); }},
            {"startDirectRender", [&] { return entries.startDirectRender(handle, &direct); }},
            {"stopRender", [&] { return entries.stopRender(handle, 1); }},
            {"draw", [&] { return entries.draw(handle, &drawing); }},
            {"injectFrame", [&] { return entries.injectFrame(handle, &frame); }},
            {"externalRecordingInsertData",
             [&] { return entries.externalRecordingInsertData(handle, samples, 160, 16000, 10); }},
            {"externalPlayoutGetData",
             [&] { return entries.externalPlayoutGetData(handle, samples, 16000, 10, &count); }},
            {"disposeService", [&] { return entries.disposeService(handle); }},
        };
        for (const auto& [entry, make] : calls) {
            // Named before the call: a crash ends the program before any assertion could say which.
            std::cerr << "calling " << entry << " with a " << name << " handle" << std::endl;
            EXPECT_EQ(make(), -1) << entry << " " << name;
        }
    }
    // The live service still answers; nothing was answered for the refused handles.
    EXPECT_EQ(call("2", "getVersion", "null"), R"(ok "3.0.2.10")");
    EXPECT_EQ(otherAnswers.received("1"), "");
    EXPECT_EQ(answers.received("1"), "");
}

// A renderer id the service never gave out, or one already stopped, draws nothing, and the host
// hears so, as it does for a handle that names nothing.
TEST_F(PluginHostTest, AnUnknownRendererDrawsNothing) {
    EXPECT_EQ(entries.stopRender(service, 3), 1);
    for (const int rendererId : {12345, 3, -1}) {
        const TLVDrawRequest drawing{{0, 0, 64, 48, 0, rendererId}};
        EXPECT_EQ(entries.draw(service, &drawing), 0) << rendererId;
    }
}

// A property value that is not one the property takes is an invalid argument like every other
// bad value; a read-only folder property takes a number and keeps its folder.
TEST_F(PluginHostTest, PropertyValuesThePropertyDoesNotTakeAreInvalidArguments) {
    const auto& cases = propertyCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const PropertyCase& c = cases[i];
        const std::string answer = c.refused ? "error 1002 Invalid value for property " + c.key : "ok null";
        EXPECT_EQ(call(std::to_string(i), "setProperty", R"([")" + c.key + R"(",")" + c.value + R"("])"), answer)
            << c.key << "=" << c.value;
    }
    EXPECT_EQ(call("folder", "getProperty", R"(["global.dev.audio.dirPCMlog"])").find("elsewhere"), std::string::npos);
}

// A renderer of the first camera's preview, once it has a frame.
void PluginHostTest::startPreviewRenderer(Repaints& repaints, int& rendererId) {
    surfaces = std::make_unique<DrawingSurfaces>();
    ASSERT_EQ(surfaces->failure(), "");
    const std::string listed = call("cameras", "getVideoCaptureDeviceNames", "null");
    Json::Value cameras;
    ASSERT_TRUE(Json::Reader().parse(listed.substr(3), cameras) && cameras.isObject() && !cameras.empty()) << listed;
    const std::string camera = cameras.getMemberNames().front();
    ASSERT_EQ(call("camera", "setVideoCaptureDevice", R"([")" + camera + R"("])"), "ok null");
    const std::string started = call("preview", "startLocalVideo", "[640,480]");
    ASSERT_EQ(started.rfind("ok \"", 0), 0u) << started;
    previewSink = started.substr(4, started.size() - 5);
    rendererId = startRenderer(repaints, 0);
    ASSERT_GE(rendererId, 0);
    ASSERT_TRUE(repaints.waitForFirst()) << "no preview frame";
}

int PluginHostTest::startRenderer(Repaints& repaints, std::int32_t windowMode) {
    zeb::sstub::RenderRecord record{};
    std::memcpy(record.sinkId, previewSink.data(), previewSink.size());
    record.sinkIdLength = static_cast<std::uint32_t>(previewSink.size());
    record.value = windowMode;
    record.callback = &Repaints::count;
    record.callbackOpaque = &repaints;
    return entries.startRender(service, &record);
}

// A camera preview's renderer draws into a rectangle the host gives; one that no picture fits
// is refused with 0, whatever its sides, before anything is sized for it, and so is a window
// that is not there.
TEST_F(PluginHostTest, DrawingRefusesRectanglesNoPictureFits) {
    Repaints repaints;
    int rendererId = -1;
    ASSERT_NO_FATAL_FAILURE(startPreviewRenderer(repaints, rendererId));
    for (const DrawCase& c : drawCases()) {
        // Named before the call: a crash ends the program before any assertion could say which.
        std::cerr << "drawing " << c.name << std::endl;
        const TLVDrawRequest request = drawRequest(c, rendererId, *surfaces);
        EXPECT_PRED_FORMAT2(drawAnswerIsTheCases, c, entries.draw(service, &request));
    }
    EXPECT_EQ(entries.stopRender(service, rendererId), 1);
}

// A host's paint thread and another may draw on one renderer: they take turns.
TEST_F(PluginHostTest, TwoThreadsDrawOnOneRenderer) {
    Repaints repaints;
    int rendererId = -1;
    ASSERT_NO_FATAL_FAILURE(startPreviewRenderer(repaints, rendererId));
    const DrawCount counted = drawFromTwoThreads(
        [&](const TLVDrawRequest& request) { return entries.draw(service, &request) == 1; }, rendererId, *surfaces);
    EXPECT_EQ(counted.failed, 0) << "of " << counted.drawn;
    EXPECT_GT(counted.drawn, 2);
    EXPECT_EQ(entries.stopRender(service, rendererId), 1);
}

// A host destroying its window while the engine draws into it, with Xlib's default handler or its
// own set before or after the engine's first draw: the host lives, its handler gets its own errors
// and none of the engine's, and every draw after the window is gone answers 0. Each host runs in a
// process of its own.
TEST_F(PluginHostTest, AWindowDestroyedDuringTheDrawsLeavesTheHostAndItsHandlerAlone) {
    runAHostPerHandler([&](HostHandler handler) {
        Repaints repaints;
        int rendererId = -1;
        startPreviewRenderer(repaints, rendererId);
        const int windowModeRenderer = startRenderer(repaints, 1);
        if (HasFailure() || windowModeRenderer < 0) {
            return std::string("no preview to draw");
        }
        return drawIntoWindowsThatDie(
            [&](const TLVDrawRequest& request) { return entries.draw(service, &request) == 1; }, rendererId,
            windowModeRenderer, handler);
    });
}

TEST_F(PluginHostTest, AFrameIsTakenByALiveService) {
    const TLVVideoFrame frame{};
    EXPECT_EQ(entries.injectFrame(service, &frame), 0);
    EXPECT_EQ(entries.stopRender(service, 12345), 1);
}

TEST_F(PluginHostTest, TheVersionFitsOnlyABufferOfItsLengthAndANul) {
    struct Case {
        int size;
        bool withBuffer;
        int answer;
        int sizeAfter;
        std::string written;
    };
    for (const Case& c : {Case{0, false, 0, 9, "########"}, Case{8, true, -1, 8, "########"},
                          Case{9, true, 0, 9, std::string("3.0.2.10\0", 9)}}) {
        char buffer[9];
        std::memset(buffer, '#', sizeof buffer);
        int size = c.size;
        EXPECT_EQ(entries.getVersion(c.withBuffer ? buffer : nullptr, &size), c.answer) << c.size;
        EXPECT_EQ(size, c.sizeAfter) << c.size;
        EXPECT_EQ(std::string(buffer, c.written.size()), c.written) << c.size;
    }
}

TEST_F(PluginHostTest, TheTestSoundIsTheOneInTheResourcesPath) {
    TemporaryDirectory empty;
    struct Case {
        std::string resources;
        std::string answer;
    };
    const std::vector<Case> cases{{test_paths::built("tlv_sdk/resources"), "ok null"},
                                  {empty.path().string(), "error -1 The sample audio file is missing. Expected path: " +
                                                              empty.path().string() + "/test.wav"}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(entries.setResourcesPath(c.resources.data(), static_cast<int>(c.resources.size())), 0);
        EXPECT_EQ(call(std::to_string(i), "playTestSound", "null"), c.answer) << c.resources;
    }
}

}  // namespace
}  // namespace tlv::test
