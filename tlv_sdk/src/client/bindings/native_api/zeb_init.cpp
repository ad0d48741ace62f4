// Opening and closing engine instances and attaching their listeners.
#include "tlv_sdk/include/tlv_api.h"
#include "tlv_sdk/src/client/bindings/native_api/src/NullArguments.h"
#include "tlv_sdk/src/client/bindings/native_api/src/PlatformRegistry.h"
#include "tlv_sdk/src/client/bindings/native_api/src/TlvText.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"

using namespace zeb::n_api;

namespace {

// First parameter of the setProperty request that tlv_init_platform sends for a caller's own
// resolver.
const char* const kResolverKey = "global.service.streamer.endpointResolver";

// Runs the callback on the current thread. A null platform tells the caller that no instance
// exists and there is nothing to release.
void reportInit(TLVInitCallback callback, void* opaque, int code, const std::string& message,
                TLVPlatformHandle platform) {
    // Lives on this stack frame, so the callback has to copy what it wants to keep of the error
    // before it returns.
    TLVError error;
    writeError(error, code, message);
    callback(opaque, &error, platform);
}

// The instance is handed out once its configuration fetch has ended, also when the fetch
// failed: it works on its defaults and the caller, told the fetch's error, still releases it.
ResultHandler completeInit(TLVInitCallback callback, void* opaque, TLVPlatformHandle platform) {
    // Captured by value, because the handler runs on the events thread, possibly after
    // tlv_init_platform has returned and its locals are gone.
    return [callback, opaque, platform](const zeb::sstub::TLVServiceResponse& response) {
        reportInit(callback, opaque, response.status ? tlv::error_code::kNone : response.errorCode,
                   response.status ? "" : response.errorMessage, platform);
    };
}

}  // namespace

extern "C" {

// The callback's thread depends on the path. Without a configuration URL it runs on the caller's
// thread before this function returns; with one it runs on the events thread when the fetch is
// answered, which may be before or after the return.
void tlv_init_platform(TLVInitCallback callback, const TLVInitOptions* options, void* opaque) {
    // With no callback there is nowhere to report to, so the log is the only trace.
    if (callback == nullptr) {
        logNullArgument(__func__);
        return;
    }
    if (options == nullptr) {
        const auto refusal = nullArgumentResponse(__func__);
        reportInit(callback, opaque, refusal.errorCode, refusal.errorMessage, nullptr);
        return;
    }
    std::shared_ptr<TLVServiceDelegate> instance;
    try {
        instance = std::make_shared<TLVServiceDelegate>(zeb::sstub::createLibraryStub());
    } catch (const tlv::StratelException& error) {
        reportInit(callback, opaque, error.code(), error.what(), nullptr);
        return;
    }
    // Registered before the first request, since completeInit needs the handle and the answer can
    // arrive while this function is still running.
    const TLVPlatformHandle platform = registerInstance(instance);
    const std::string configUrl = readText(options->configUrl);
    // A configuration URL takes precedence: when both texts are set, only fetchConfig is sent and
    // the resolver is not read.
    if (!configUrl.empty()) {
        Json::Value params(Json::arrayValue);
        params.append(configUrl);
        instance->invokeMethod("fetchConfig", params, completeInit(callback, opaque, platform));
        return;
    }
    const std::string resolver = readText(options->streamerEndpointResolver);
    if (!resolver.empty()) {
        Json::Value params(Json::arrayValue);
        params.append(kResolverKey);
        params.append(resolver);
        // Nobody waits for this answer: success is reported below whatever the service makes of
        // the property.
        instance->invokeMethod("setProperty", params, noResult(nullptr, nullptr));
    }
    reportInit(callback, opaque, tlv::error_code::kNone, "", platform);
}

int tlv_release_platform(TLVPlatformHandle platform) {
    // Releasing waits for the thread the callback runs on: it would wait on itself.
    if (const auto inUse = findInstance(platform); inUse && inUse->callsBackOnCurrentThread()) {
        TLV_LOG_ERROR("Failed to release tolvio platform: called from a callback of the engine");
        return -1;
    }
    // Looked up above without being removed, so a release refused on a callback thread leaves the
    // handle usable for a later try from another thread. From here on the handle is given up, even
    // if the teardown then fails.
    const auto instance = unregisterInstance(platform);
    if (!instance) {
        TLV_LOG_ERROR("Failed to release tolvio platform: invalid platform handle");
        return -1;
    }
    try {
        instance->release();
        // The only path that returns 0; both handlers below fall through to the final -1.
        return 0;
    } catch (const tlv::StratelException& error) {
        TLV_LOG_ERROR("==============================================================");
        TLV_LOG_ERROR("================= WARNING !!!! ===============================");
        TLV_LOG_ERROR("==============================================================");
        TLV_LOG_ERROR("Failed to release tolvio platform: " << error.what() << " (" << error.code() << ")");
        TLV_LOG_ERROR("Platform most probably will be leaked.");
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Failed to release tolvio platform: " << error.what());
    }
    return -1;
}

// Gives 1 for success and 0 for an error. A null record also gives 0, so it never passes for
// success.
int tlv_no_error(const TLVError* error) {
    if (error == nullptr) {
        logNullArgument(__func__);
        return 0;
    }
    return error->code == tlv::error_code::kNone ? 1 : 0;
}

void tlv_add_service_listener(TLVResultCallback callback, TLVPlatformHandle platform, void* opaque,
                              const TLVServiceListener* listener) {
    if (callback == nullptr) {
        logNullArgument(__func__);
        return;
    }
    if (listener == nullptr) {
        // The refusal goes through the same handler as a service answer, but at once and on the
        // caller's thread.
        noResult(callback, opaque)(nullArgumentResponse(__func__));
        return;
    }
    const auto instance = findInstance(platform);
    if (!instance) {
        noResult(callback, opaque)(invalidHandleResponse());
        return;
    }
    // The record is copied into the posted task, so the caller may discard its own after this
    // returns; `opaque` must stay valid until the callback has run.
    instance->addListener(callback, opaque, *listener);
}

}  // extern "C"
