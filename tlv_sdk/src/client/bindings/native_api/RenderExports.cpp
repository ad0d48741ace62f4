// The exports that reach the service's render control and external audio directly, on the
// caller's thread, without a JSON request.
#include <cstring>
#include <string>

#include "tlv_sdk/include/tlv_api.h"
#include "tlv_sdk/src/client/bindings/native_api/src/NullArguments.h"
#include "tlv_sdk/src/client/bindings/native_api/src/PlatformRegistry.h"
#include "tlv_sdk/src/client/bindings/native_api/src/TlvText.h"
#include "tlv_sdk/src/client/core/RenderRecordChecks.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

using namespace zeb::n_api;
using tlv::media::kRenderTextCapacity;
using tlv::plugin::kRenderTextMaxLength;

namespace {

// Copies the text and a NUL into the field; false, with nothing copied, when it does not fit.
bool copyShortText(char (&target)[kRenderTextCapacity], std::uint32_t& length, const TLVString& source) {
    const std::string text = readText(source);
    // A text of exactly kRenderTextMaxLength bytes still passes. The NUL is then written at index
    // kRenderTextMaxLength, so that limit must stay below kRenderTextCapacity or the write lands
    // past the field.
    if (text.size() > kRenderTextMaxLength) {
        return false;
    }
    std::memcpy(target, text.data(), text.size());
    target[text.size()] = '\0';
    // The length leaves out the NUL: a 5-byte id stores 5 and fills 6 bytes of the field.
    length = static_cast<std::uint32_t>(text.size());
    return true;
}

// A text the render record cannot hold is refused, as the plug-in entry points refuse it:
// cutting it would start rendering some other sink, or with some other filter.
void reportTextTooLong(TLVIntResultCallback callback, void* opaque, const char* exportName, const char* field) {
    TLV_LOG_ERROR(exportName << ": " << field << " longer than " << kRenderTextMaxLength << " bytes");
    // The refusal is built as a service response, so it passes through the same integerResult
    // converter as the other errors of the start exports.
    zeb::sstub::TLVServiceResponse response;
    response.errorCode = tlv::error_code::kInvalidArgument;
    response.errorMessage = std::string(field) + " longer than " + std::to_string(kRenderTextMaxLength) +
                            " bytes passed to " + exportName;
    integerResult(callback, opaque)(response);
}

// The TLVError lives on this stack frame, so the pointer given to the callback is good only until
// the callback returns; a caller that needs it later has to copy it.
void reportSuccess(TLVResultCallback callback, void* opaque) {
    TLVError success;
    writeError(success, tlv::error_code::kNone, "");
    callback(opaque, &success);
}

// The id is handed over unchanged from startRender or startDirectRender, next to a kNone error.
void reportRenderer(TLVIntResultCallback callback, void* opaque, int rendererId) {
    TLVError success;
    writeError(success, tlv::error_code::kNone, "");
    callback(opaque, &success, rendererId);
}

void reportInvalidHandle(TLVIntResultCallback callback, void* opaque) {
    integerResult(callback, opaque)(invalidHandleResponse());
}

// The result callback is required; a call without one, or without its request, is refused.
bool refusedRender(const char* exportName, TLVIntResultCallback callback, void* opaque,
                   std::initializer_list<const void*> required) {
    // The callback is tested before the required pointers because their refusal is reported
    // through it. Without a callback, the log line is the only trace of the call.
    if (callback == nullptr) {
        logNullArgument(exportName);
        return true;
    }
    // True means the call has already been answered, so the export must return at once; going on
    // would dereference the null request.
    if (anyNull(required)) {
        integerResult(callback, opaque)(nullArgumentResponse(exportName));
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

void tlv_render_sink(TLVIntResultCallback callback, TLVPlatformHandle platform, void* opaque,
                     const TLVRenderSinkRequest* request) {
    if (refusedRender(__func__, callback, opaque, {request})) {
        return;
    }
    const auto instance = findInstance(platform);
    if (!instance) {
        reportInvalidHandle(callback, opaque);
        return;
    }
    zeb::sstub::RenderRecord record;
    // Fields that are skipped below keep these zeros: with no filter in the request, filter stays
    // an empty text and filterLength stays 0.
    std::memset(&record, 0, sizeof record);
    // Both texts are checked before startRender, so a refused call never starts a renderer.
    if (!copyShortText(record.sinkId, record.sinkIdLength, request->sinkId)) {
        reportTextTooLong(callback, opaque, __func__, "Sink id");
        return;
    }
    // The filter is optional, and a length of 0 skips the copy. The sink id has no such test and
    // is copied whatever its length.
    if (request->filter.length > 0 && !copyShortText(record.filter, record.filterLength, request->filter)) {
        reportTextTooLong(callback, opaque, __func__, "Filter");
        return;
    }
    record.flag = request->flag;
    record.value = request->value1;
    // This callback and its opaque come from the request and travel in the record; the callback
    // and opaque parameters serve only to report the result of this call.
    record.callback = request->callback;
    record.callbackOpaque = request->callbackOpaque;
    reportRenderer(callback, opaque, instance->stub().startRender(record));
}

void tlv_direct_render_sink(TLVIntResultCallback callback, TLVPlatformHandle platform, void* opaque,
                            const TLVRenderRequest* request) {
    if (refusedRender(__func__, callback, opaque, {request})) {
        return;
    }
    const auto instance = findInstance(platform);
    if (!instance) {
        reportInvalidHandle(callback, opaque);
        return;
    }
    zeb::sstub::DirectRenderRecord record;
    std::memset(&record, 0, sizeof record);
    if (!copyShortText(record.sinkId, record.sinkIdLength, request->sinkId)) {
        reportTextTooLong(callback, opaque, __func__, "Sink id");
        return;
    }
    record.frameCallback = request->frameCallback;
    record.frameOpaque = opaque;  // frames carry the call's opaque, not the request's userData
    reportRenderer(callback, opaque, instance->stub().startDirectRender(record));
}

// This result callback carries no integer, so refusedRender does not fit, and the null test and
// the noResult converter are used directly.
void tlv_stop_render(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque, int rendererId) {
    if (callback == nullptr) {
        logNullArgument(__func__);
        return;
    }
    const auto instance = findInstance(platform);
    if (!instance) {
        noResult(callback, opaque)(invalidHandleResponse());
        return;
    }
    // Success means that the platform was found and stopRender returned; the renderer id is not
    // checked here.
    instance->stub().stopRender(rendererId);
    reportSuccess(callback, opaque);
}

bool tlv_draw(TLVPlatformHandle platform, const TLVDrawRequest* request) {
    if (request == nullptr) {
        logNullArgument(__func__);
        return false;
    }
    const auto instance = findInstance(platform);
    // False covers an unknown platform as well as a draw the stub turned down; the stub is reached
    // only when the instance exists.
    return instance && instance->stub().draw(*request);
}

int tlv_external_recording_insert_data(TLVPlatformHandle platform, const int16_t* samples, int sampleCount,
                                       int samplingRateHz, int delayMs) {
    const auto instance = findInstance(platform);
    return instance ? instance->stub().externalRecordingInsertData(samples, sampleCount, samplingRateHz, delayMs)
                    : -1;
}

int tlv_external_playout_get_data(TLVPlatformHandle platform, int16_t* buffer, int samplingRateHz, int delayMs,
                                  int* sampleCount) {
    const auto instance = findInstance(platform);
    // With an unknown platform the answer is -1, and neither buffer nor sampleCount is written, so
    // callers must look at the return value before reading them.
    return instance ? instance->stub().externalPlayoutGetData(buffer, samplingRateHz, delayMs, sampleCount) : -1;
}

}  // extern "C"
