#pragma once

#include "tlv_sdk/src/client/bindings/native_api/src/ServiceStub.h"
#include "tlv_sdk/include/tlv_resources.h"
#include "tlv_sdk/src/client/core/logic/adapter/StratelServiceContainer.h"

#define TLV_PLUGIN_API __attribute__((visibility("default")))

// The plug-in entry points of the service built into this library, exported by name beside
// the C API. Hosts within the library reach them through createLibraryStub().
extern "C" {

TLV_PLUGIN_API int createService(zeb::sstub::ServiceMessageCallback result, zeb::sstub::ServiceMessageCallback event,
                                 const char* creatorVersion, int creatorVersionLength, void* opaque,
                                 zeb::sstub::ServiceHandle* service);
TLV_PLUGIN_API int disposeService(zeb::sstub::ServiceHandle service);
TLV_PLUGIN_API int invoke(zeb::sstub::ServiceHandle service, const char* request, int length);
// Lists no methods: writes 0.
TLV_PLUGIN_API int getMethods(zeb::sstub::ServiceHandle service, int* count);
// Without a buffer, writes the size the version and its NUL need; -1 when `size` is smaller.
TLV_PLUGIN_API int getVersion(char* buffer, int* size);
// The render callbacks, stopping and drawing keep the C API's contract (tlv_api.h): a callback
// may draw, stop and call in; when stopRender returns the renderer's callback is done with.
TLV_PLUGIN_API int startRender(zeb::sstub::ServiceHandle service, const tlv::media::RenderRecord* request);
TLV_PLUGIN_API int startDirectRender(zeb::sstub::ServiceHandle service, const tlv::media::DirectRenderRecord* request);
// 1 on success.
TLV_PLUGIN_API int stopRender(zeb::sstub::ServiceHandle service, int rendererId);
// 1 drawn, 0 not (as tlv_draw answers true and false).
TLV_PLUGIN_API int draw(zeb::sstub::ServiceHandle service, const TLVDrawRequest* request);
TLV_PLUGIN_API int injectFrame(zeb::sstub::ServiceHandle service, const TLVVideoFrame* frame);
TLV_PLUGIN_API int externalRecordingInsertData(zeb::sstub::ServiceHandle service, const std::int16_t* samples,
                                               int sampleCount, int samplingRateHz, int delayMs);
TLV_PLUGIN_API int externalPlayoutGetData(zeb::sstub::ServiceHandle service, std::int16_t* buffer, int samplingRateHz,
                                          int delayMs, int* sampleCount);

}  // extern "C"

namespace tlv::plugin {

const zeb::sstub::ServiceEntryPoints& libraryEntryPoints();

// createService with the given facade: checks the creator's version and builds the
// container. 0 with the service in `service`, or the failure's code with none.
int createServiceWithFacade(const logic::FacadeFactory& makeFacade, zeb::sstub::ServiceMessageCallback result,
                            zeb::sstub::ServiceMessageCallback event, const char* creatorVersion,
                            int creatorVersionLength, void* opaque, zeb::sstub::ServiceHandle* service);

}  // namespace tlv::plugin
