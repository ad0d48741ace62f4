/*
 * Forwards a host's calls to the plug-in entry points for one service, held in a shared pointer
 * whose deleter disposes it. Calls take the mutex shared and so can run side by side; storing or
 * detaching the service takes it exclusively. Without a service the entry points receive a null
 * handle, and their answer goes back to the host.
 */
#include "tlv_sdk/src/client/bindings/native_api/src/ServiceStub.h"

#include <mutex>

namespace zeb::sstub {

StratelServiceStub::StratelServiceStub(const ServiceEntryPoints& entryPoints) : entryPoints_(entryPoints) {}

StratelServiceStub::~StratelServiceStub() = default;

int StratelServiceStub::createService(ServiceMessageCallback result, ServiceMessageCallback event,
                                      const std::string& version, void* opaque) {
    ServiceHandle handle = nullptr;
    // Runs before the lock is taken, so a callback fired during creation can call into the stub
    // without blocking on it.
    const int code = entryPoints_.createService(result, event, version.data(), static_cast<int>(version.size()),
                                                opaque, &handle);
    if (code != 0 || handle == nullptr) {
        return code;
    }
    // Copying the function pointer keeps the deleter independent of the stub's lifetime.
    const auto dispose = entryPoints_.disposeService;
    std::unique_lock<std::shared_mutex> lock(serviceMutex_);
    // Release an earlier service first: reset would dispose it here, with the lock held.
    service_.reset(handle, [dispose](ServiceHandle service) { dispose(service); });
    return 0;
}

void StratelServiceStub::releaseService() {
    std::shared_ptr<tlv::logic::StratelServiceContainer> service;
    {
        std::unique_lock<std::shared_mutex> lock(serviceMutex_);
        // Waits for the shared holders, then leaves service_ empty. The local pointer disposes the
        // service when the function ends; a second release swaps in null and does nothing.
        service.swap(service_);
    }
    // Disposed outside the lock: callbacks running meanwhile may call in and must find no service.
}

int StratelServiceStub::invoke(const std::string& request) {
    // Held until the entry point returns, so code running inside this call on the same thread must
    // not call releaseService, which would wait for it.
    std::shared_lock<std::shared_mutex> lock(serviceMutex_);
    return entryPoints_.invoke(service_.get(), request.data(), static_cast<int>(request.size()));
}

int StratelServiceStub::startRender(const RenderRecord& request) {
    std::shared_lock<std::shared_mutex> lock(serviceMutex_);
    return entryPoints_.startRender(service_.get(), &request);
}

int StratelServiceStub::startDirectRender(const DirectRenderRecord& request) {
    std::shared_lock<std::shared_mutex> lock(serviceMutex_);
    return entryPoints_.startDirectRender(service_.get(), &request);
}

void StratelServiceStub::stopRender(int rendererId) {
    std::shared_lock<std::shared_mutex> lock(serviceMutex_);
    entryPoints_.stopRender(service_.get(), rendererId);
}

bool StratelServiceStub::draw(const TLVDrawRequest& request) {
    std::shared_lock<std::shared_mutex> lock(serviceMutex_);
    // Only a positive result counts as drawn; 0 and negative codes both give false.
    return entryPoints_.draw(service_.get(), &request) > 0;
}

int StratelServiceStub::externalRecordingInsertData(const std::int16_t* samples, int sampleCount,
                                                    int samplingRateHz, int delayMs) {
    std::shared_lock<std::shared_mutex> lock(serviceMutex_);
    return entryPoints_.externalRecordingInsertData(service_.get(), samples, sampleCount, samplingRateHz, delayMs);
}

int StratelServiceStub::externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs,
                                               int* sampleCount) {
    std::shared_lock<std::shared_mutex> lock(serviceMutex_);
    return entryPoints_.externalPlayoutGetData(service_.get(), buffer, samplingRateHz, delayMs, sampleCount);
}

}  // namespace zeb::sstub
