#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/tlv_sdk/support/CallJournal.h"
#include "tlv_sdk/src/client/bindings/native_api/src/ServiceStub.h"

namespace tlv::test {

// Stands in for the plug-in service behind the C API: it records what the C API side sends
// through the entry points and lets a test answer requests and raise events from its own
// thread, as the service's threads would. Tests in this program get it through the C API's
// createLibraryStub(), which this fake defines.
class FakePlugin {
public:
    static FakePlugin& instance();

    // Forgets everything recorded and configured.
    void reset();

    // What createService answers (0: a service is created).
    void setCreateCode(int code);
    // What the render entry points answer.
    void setRendererId(int rendererId);

    // "invoke <request text>", "create <version>", "dispose", "startRender ...", ...
    CallJournal& journal() { return journal_; }
    // The request texts, in order.
    std::vector<std::string> requests() const;
    // Waits until `count` requests came; false after a generous limit.
    bool waitForRequests(std::size_t count) const;

    // Hand a response or an event text to the C API side, as the service would.
    void respond(const std::string& text);
    void emit(const std::string& text);
    bool serviceLive() const { return serviceLive_; }

    zeb::sstub::ServiceEntryPoints entryPoints() const;

    zeb::sstub::RenderRecord lastRender{};
    zeb::sstub::DirectRenderRecord lastDirectRender{};

private:
    static int createService(zeb::sstub::ServiceMessageCallback result, zeb::sstub::ServiceMessageCallback event,
                             const char* version, int length, void* opaque, zeb::sstub::ServiceHandle* service);
    static int disposeService(zeb::sstub::ServiceHandle service);
    static int invoke(zeb::sstub::ServiceHandle service, const char* request, int length);

    mutable std::mutex mutex_;
    CallJournal journal_;
    int createCode_ = 0;
    int rendererId_ = 7;
    zeb::sstub::ServiceMessageCallback resultCallback_ = nullptr;
    zeb::sstub::ServiceMessageCallback eventCallback_ = nullptr;
    void* opaque_ = nullptr;
    std::atomic<bool> serviceLive_{false};
};

}  // namespace tlv::test
