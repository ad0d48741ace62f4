#include "tlv_sdk/src/client/core/StratelServiceExporter.h"

#include <algorithm>
#include <cstring>

#include <boost/version.hpp>

#include "tlv_sdk/src/client/core/logic/facade/ServiceFacadeFactory.h"
#include "tlv_sdk/src/client/core/media/control/RMediaController.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

namespace tlv::plugin {

namespace {

const char* const kMinimumCreatorVersion = "0.0.0.0";
const std::string kBannerRule(63, '=');

std::shared_ptr<logic::StratelServiceFacade> libraryFacade(std::shared_ptr<utils::TaskProcessor> logicThread) {
    return logic::createServiceFacade(std::move(logicThread),
                                      [](std::weak_ptr<media::MediaControllerEventListener> listener,
                                         std::shared_ptr<utils::TaskProcessor> taskProcessor) {
                                          return media::RMediaController::create(std::move(listener),
                                                                                 std::move(taskProcessor));
                                      });
}

int nullService() {
    TLV_LOG_ERROR("Null service pointer passed");
    return -1;
}

int nullArgument(const char* entryPoint) {
    TLV_LOG_ERROR("Null argument passed to " << entryPoint);
    return -1;
}

}  // namespace
}  // namespace tlv::plugin

using tlv::plugin::nullArgument;
using tlv::plugin::nullService;
using zeb::sstub::ServiceHandle;

// Exported by name: a host loads the library and finds these. A pointer argument the host
// leaves null is answered with -1 rather than followed.
extern "C" {

TLV_PLUGIN_API int createService(zeb::sstub::ServiceMessageCallback result, zeb::sstub::ServiceMessageCallback event,
                                 const char* creatorVersion, int creatorVersionLength, void* opaque,
                                 ServiceHandle* service) {
    if (service == nullptr) {
        return nullArgument("createService");
    }
    if (result == nullptr || event == nullptr || (creatorVersion == nullptr && creatorVersionLength > 0)) {
        *service = nullptr;
        return nullArgument("createService");
    }
    return tlv::plugin::createServiceWithFacade(&tlv::plugin::libraryFacade, result, event, creatorVersion,
                                                creatorVersionLength, opaque, service);
}

TLV_PLUGIN_API int disposeService(ServiceHandle service) {
    if (service == nullptr) {
        TLV_LOG_ERROR("Failed to dispose service: null pointer passed");
        return -1;
    }
    delete service;
    return 0;
}

TLV_PLUGIN_API int invoke(ServiceHandle service, const char* request, int length) {
    if (request == nullptr || length <= 0) {
        TLV_LOG_ERROR("Empty or null invoke request string passed");
        return -1;
    }
    if (service == nullptr) {
        return nullService();
    }
    service->adapter().processRequestString(std::string(request, static_cast<std::size_t>(length)));
    return 0;
}

TLV_PLUGIN_API int getMethods(ServiceHandle, int* count) {
    if (count == nullptr) {
        return nullArgument("getMethods");
    }
    *count = 0;
    return 0;
}

TLV_PLUGIN_API int getVersion(char* buffer, int* size) {
    if (size == nullptr) {
        return nullArgument("getVersion");
    }
    const std::string version = tlv::utils::getClientVersion();
    const int needed = static_cast<int>(version.size()) + 1;
    if (buffer == nullptr) {
        *size = needed;
        return 0;
    }
    if (*size < needed) {
        TLV_LOG_ERROR("Too small buffer for version string");
        return -1;
    }
    std::memcpy(buffer, version.c_str(), static_cast<std::size_t>(needed));
    return 0;
}

int setResourcesPath(const char* path, int length) {
    if (path == nullptr && length > 0) {
        return nullArgument("setResourcesPath");
    }
    tlv::utils::setResourcesPath(path == nullptr ? std::string()
                                                 : std::string(path, static_cast<std::size_t>(std::max(length, 0))));
    return 0;
}

TLV_PLUGIN_API int startRender(ServiceHandle service, const tlv::media::RenderRecord* request) {
    if (service == nullptr) {
        return nullService();
    }
    return request == nullptr ? nullArgument("startRender") : service->startRender(*request);
}

TLV_PLUGIN_API int startDirectRender(ServiceHandle service, const tlv::media::DirectRenderRecord* request) {
    if (service == nullptr) {
        return nullService();
    }
    return request == nullptr ? nullArgument("startDirectRender") : service->startDirectRender(*request);
}

TLV_PLUGIN_API int stopRender(ServiceHandle service, int rendererId) {
    if (service == nullptr) {
        return nullService();
    }
    service->stopRender(rendererId);
    return 1;
}

TLV_PLUGIN_API int draw(ServiceHandle service, const TLVDrawRequest* request) {
    if (service == nullptr) {
        return nullService();
    }
    if (request == nullptr) {
        return nullArgument("draw");
    }
    return service->draw(*request) ? 1 : 0;
}

TLV_PLUGIN_API int injectFrame(ServiceHandle service, const TLVVideoFrame* frame) {
    if (service == nullptr) {
        return nullService();
    }
    // Handed on unread; nothing reaches the facade once the service shuts down.
    if (const auto facade = service->adapter().runningFacade()) {
        facade->injectFrame(frame);
    }
    return 0;
}

TLV_PLUGIN_API int externalRecordingInsertData(ServiceHandle service, const std::int16_t* samples, int sampleCount,
                                               int samplingRateHz, int delayMs) {
    if (service == nullptr) {
        return nullService();
    }
    if (samples == nullptr) {
        return nullArgument("externalRecordingInsertData");
    }
    const auto facade = service->adapter().runningFacade();
    return facade ? facade->externalRecordingInsertData(samples, sampleCount, samplingRateHz, delayMs) : -1;
}

TLV_PLUGIN_API int externalPlayoutGetData(ServiceHandle service, std::int16_t* buffer, int samplingRateHz,
                                          int delayMs, int* sampleCount) {
    if (service == nullptr) {
        return nullService();
    }
    if (buffer == nullptr || sampleCount == nullptr) {
        return nullArgument("externalPlayoutGetData");
    }
    const auto facade = service->adapter().runningFacade();
    return facade ? facade->externalPlayoutGetData(buffer, samplingRateHz, delayMs, sampleCount) : -1;
}

}  // extern "C"

namespace tlv::plugin {
namespace {

const zeb::sstub::ServiceEntryPoints entryPoints{
    &createService, &disposeService, &invoke,      &getMethods,
    &getVersion,    &setResourcesPath, &startRender, &startDirectRender,
    &stopRender,    &draw,           &injectFrame, &externalRecordingInsertData,
    &externalPlayoutGetData,
};

}  // namespace

const zeb::sstub::ServiceEntryPoints& libraryEntryPoints() { return entryPoints; }

int createServiceWithFacade(const logic::FacadeFactory& makeFacade, zeb::sstub::ServiceMessageCallback result,
                            zeb::sstub::ServiceMessageCallback event, const char* creatorVersion,
                            int creatorVersionLength, void* opaque, zeb::sstub::ServiceHandle* service) {
    *service = nullptr;
    try {
        const std::string version(creatorVersion, static_cast<std::size_t>(std::max(creatorVersionLength, 0)));
        if (!version.empty() && utils::isVersionAtLeast(version) < 0) {
            TLV_LOG_ERROR("Creator version is too old: " << version << ". Required at least "
                                                         << kMinimumCreatorVersion);
            throw PluginException("Container is too old to communicate with this service, restart browser",
                                  error_code::kContainerTooOld);
        }
        TLV_LOG_NOTE(kBannerRule);
        TLV_LOG_NOTE("Initializing Tolvio Service v" << utils::getClientVersion());
        TLV_LOG_NOTE("Built" << __DATE__ << " " << __TIME__);
        TLV_LOG_NOTE("Boost version: " << BOOST_LIB_VERSION);
        TLV_LOG_NOTE(kBannerRule);
        *service = new logic::StratelServiceContainer(makeFacade, result, event, opaque);
        return 0;
    } catch (const PluginException& error) {
        TLV_LOG_ERROR("Caught exception during service creation: " << error.what());
        return error.code();
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Caught exception during service creation: " << error.what());
    } catch (...) {
        TLV_LOG_ERROR("Caught unknown exception during service creation");
    }
    return -1;
}

}  // namespace tlv::plugin
