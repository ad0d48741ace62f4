#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "tlv_sdk/include/tlv_api.h"
#include "tlv_sdk/src/client/core/logic/records/ServiceMessages.h"
#include "tlv_sdk/src/client/core/media/RenderControl.h"

namespace tlv::logic {
class StratelServiceContainer;
}

namespace zeb::sstub {

using ServiceHandle = tlv::logic::StratelServiceContainer*;

using tlv::media::DirectRenderRecord;
using tlv::media::RenderRecord;

// The plug-in entry points a host drives one service through.
struct ServiceEntryPoints {
    int (*createService)(ServiceMessageCallback result, ServiceMessageCallback event, const char* creatorVersion,
                         int creatorVersionLength, void* opaque, ServiceHandle* service);
    int (*disposeService)(ServiceHandle service);
    int (*invoke)(ServiceHandle service, const char* request, int length);
    int (*getMethods)(ServiceHandle service, int* count);
    int (*getVersion)(char* buffer, int* size);
    int (*setResourcesPath)(const char* path, int length);
    int (*startRender)(ServiceHandle service, const RenderRecord* request);
    int (*startDirectRender)(ServiceHandle service, const DirectRenderRecord* request);
    int (*stopRender)(ServiceHandle service, int rendererId);
    int (*draw)(ServiceHandle service, const TLVDrawRequest* request);
    int (*injectFrame)(ServiceHandle service, const TLVVideoFrame* frame);
    int (*externalRecordingInsertData)(ServiceHandle service, const std::int16_t* samples, int sampleCount,
                                       int samplingRateHz, int delayMs);
    int (*externalPlayoutGetData)(ServiceHandle service, std::int16_t* buffer, int samplingRateHz, int delayMs,
                                  int* sampleCount);
};

// A host's handle on one plug-in service. The service lives from a successful createService
// until releaseService, which disposes it; calls made afterwards find no service and fail.
class StratelServiceStub {
public:
    explicit StratelServiceStub(const ServiceEntryPoints& entryPoints);
    virtual ~StratelServiceStub();

    StratelServiceStub(const StratelServiceStub&) = delete;
    StratelServiceStub& operator=(const StratelServiceStub&) = delete;

    // 0 on success; otherwise the entry point's code (also when it gave no service).
    int createService(ServiceMessageCallback result, ServiceMessageCallback event, const std::string& version,
                      void* opaque);
    // Waits for calls in progress, then disposes the service; its threads end there.
    void releaseService();

    // 0 when the service took the request.
    int invoke(const std::string& request);
    // Renderer id, or -1 without a service.
    int startRender(const RenderRecord& request);
    int startDirectRender(const DirectRenderRecord& request);
    void stopRender(int rendererId);
    bool draw(const TLVDrawRequest& request);
    int externalRecordingInsertData(const std::int16_t* samples, int sampleCount, int samplingRateHz, int delayMs);
    int externalPlayoutGetData(std::int16_t* buffer, int samplingRateHz, int delayMs, int* sampleCount);

private:
    ServiceEntryPoints entryPoints_;
    // Calls share the lock; releasing takes it alone, so no call still uses a disposed service.
    std::shared_mutex serviceMutex_;
    std::shared_ptr<tlv::logic::StratelServiceContainer> service_;
};

// The stub bound to the entry points built into this library.
std::shared_ptr<StratelServiceStub> createLibraryStub();

}  // namespace zeb::sstub
