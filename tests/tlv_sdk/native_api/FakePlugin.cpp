/*
 * Plays the service's side of the C API in memory, through a table of entry points that all lead
 * to one shared object. Creating a service stores the two callbacks and their opaque pointer; from
 * then until disposal, a test can push texts through them with respond and emit. Requests are
 * merely journaled, so an answer comes when the test sends one. One mutex guards the callbacks and
 * the configured answers, and stays held while a callback runs.
 */
#include "tests/tlv_sdk/native_api/FakePlugin.h"

namespace tlv::test {

namespace {

// The fake has one service at a time; its handle only has to be non-null and recognisable.
zeb::sstub::ServiceHandle fakeHandle() {
    // The address of a static is non-null and stays the same for the whole run, so disposal can
    // recognise the handle by comparing it.
    static int service;
    return reinterpret_cast<zeb::sstub::ServiceHandle>(&service);
}

// The trailing space belongs to the prefix, so cutting the prefix off leaves exactly the request
// text.
const char* const kInvokePrefix = "invoke ";

}  // namespace

// The entry points are plain functions without an object of their own, so they reach the state
// through this single instance. It outlives each test, which is why reset exists.
FakePlugin& FakePlugin::instance() {
    static FakePlugin plugin;
    return plugin;
}

void FakePlugin::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    journal_.clear();
    createCode_ = 0;
    rendererId_ = 7;
    resultCallback_ = nullptr;
    eventCallback_ = nullptr;
    opaque_ = nullptr;
    // Until the next createService, respond and emit drop their texts, so the null callbacks above
    // are not called.
    serviceLive_ = false;
    lastRender = {};
    lastDirectRender = {};
}

void FakePlugin::setCreateCode(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    createCode_ = code;
}

void FakePlugin::setRendererId(int rendererId) {
    std::lock_guard<std::mutex> lock(mutex_);
    rendererId_ = rendererId;
}

std::vector<std::string> FakePlugin::requests() const {
    std::vector<std::string> texts;
    for (const std::string& call : journal_.callsStartingWith({kInvokePrefix})) {
        texts.push_back(call.substr(std::string(kInvokePrefix).size()));
    }
    return texts;
}

bool FakePlugin::waitForRequests(std::size_t count) const {
    return journal_.waitForCount(kInvokePrefix, static_cast<int>(count));
}

// Runs the callback on the caller's thread with the mutex held. A disposal on another thread
// therefore waits for it, and no callback starts once disposal has returned. The callback may send
// a request, as invoke does not take this mutex, but must not create, dispose or render, which
// would lock it again.
void FakePlugin::respond(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!serviceLive_) {
        return;  // a disposed service sends nothing
    }
    resultCallback_(text.data(), static_cast<unsigned>(text.size()), opaque_);
}

void FakePlugin::emit(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!serviceLive_) {
        return;
    }
    eventCallback_(text.data(), static_cast<unsigned>(text.size()), opaque_);
}

int FakePlugin::createService(zeb::sstub::ServiceMessageCallback result, zeb::sstub::ServiceMessageCallback event,
                              const char* version, int length, void* opaque, zeb::sstub::ServiceHandle* service) {
    FakePlugin& self = instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    // Journaled before the configured code is looked at, so a refused creation leaves its entry
    // too. The version is taken by length and needs no terminator.
    self.journal_.add("create " + std::string(version, length));
    // A refusal leaves the stored callbacks and the live flag as they were.
    if (self.createCode_ != 0) {
        *service = nullptr;
        return self.createCode_;
    }
    self.resultCallback_ = result;
    self.eventCallback_ = event;
    self.opaque_ = opaque;
    self.serviceLive_ = true;
    *service = fakeHandle();
    return 0;
}

int FakePlugin::disposeService(zeb::sstub::ServiceHandle service) {
    FakePlugin& self = instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.serviceLive_ = false;
    self.journal_.add(service == fakeHandle() ? "dispose" : "dispose unknown");
    return 0;
}

// Returns once the text is journaled; 0 means accepted, not answered. A null handle gets -1 and
// leaves no entry.
int FakePlugin::invoke(zeb::sstub::ServiceHandle service, const char* request, int length) {
    if (service == nullptr) {
        return -1;
    }
    instance().journal_.add(kInvokePrefix + std::string(request, length));
    return 0;
}

zeb::sstub::ServiceEntryPoints FakePlugin::entryPoints() const {
    using zeb::sstub::ServiceHandle;
    // The members are filled by position, so the order must follow the struct's declaration.
    return zeb::sstub::ServiceEntryPoints{
        &FakePlugin::createService,
        &FakePlugin::disposeService,
        &FakePlugin::invoke,
        nullptr,  // the C API side asks for neither methods, version nor resources
        nullptr,
        nullptr,
        [](ServiceHandle service, const zeb::sstub::RenderRecord* request) {
            FakePlugin& self = instance();
            std::lock_guard<std::mutex> lock(self.mutex_);
            // The record is copied, also for a null handle, so a test can look at it after the
            // call has returned.
            self.lastRender = *request;
            return service != nullptr ? self.rendererId_ : -1;
        },
        [](ServiceHandle service, const zeb::sstub::DirectRenderRecord* request) {
            FakePlugin& self = instance();
            std::lock_guard<std::mutex> lock(self.mutex_);
            self.lastDirectRender = *request;
            return service != nullptr ? self.rendererId_ : -1;
        },
        [](ServiceHandle, int rendererId) {
            instance().journal_.add("stopRender " + std::to_string(rendererId));
            return 1;
        },
        [](ServiceHandle, const TLVDrawRequest* request) {
            std::string values;
            for (const std::int32_t value : request->values) {
                values += " " + std::to_string(value);
            }
            instance().journal_.add("draw" + values);
            return 1;
        },
        nullptr,  // nor injects frames
        [](ServiceHandle, const std::int16_t* samples, int count, int rate, int delay) {
            // Of the samples, the first alone is noted: 480 samples starting with 3, at 48000 and
            // delay 0, give "record 3 480 48000 0". The buffer must hold at least one.
            instance().journal_.add("record " + std::to_string(samples[0]) + " " + std::to_string(count) + " " +
                                    std::to_string(rate) + " " + std::to_string(delay));
            return 11;
        },
        [](ServiceHandle, std::int16_t* buffer, int rate, int delay, int* count) {
            // Writes one sample but reports 160; the rest of the buffer stays as the caller left
            // it.
            buffer[0] = 5;
            *count = 160;
            instance().journal_.add("playout " + std::to_string(rate) + " " + std::to_string(delay));
            return 12;
        },
    };
}

}  // namespace tlv::test

namespace zeb::sstub {

// Each call makes a new stub, yet all of them lead to the same fake and its state.
std::shared_ptr<StratelServiceStub> createLibraryStub() {
    return std::make_shared<StratelServiceStub>(tlv::test::FakePlugin::instance().entryPoints());
}

}  // namespace zeb::sstub
