#include "tlv_sdk/src/client/core/StratelServiceExporter.h"

#include <boost/version.hpp>

#include "tlv_sdk/src/client/core/logic/facade/ServiceFacadeFactory.h"
#include "tlv_sdk/src/client/core/media/control/RMediaController.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

namespace tlv::plugin {

namespace {

using zeb::sstub::ServiceHandle;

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

int createService(zeb::sstub::ServiceMessageCallback result, zeb::sstub::ServiceMessageCallback event,
                  const char* creatorVersion, int creatorVersionLength, void* opaque, ServiceHandle* service) {
    return createServiceWithFacade(&libraryFacade, result, event, creatorVersion, creatorVersionLength, opaque,
                                   service);
}

int disposeService(ServiceHandle service) {
    if (service == nullptr) {
        TLV_LOG_ERROR("Failed to dispose service: null pointer passed");
        return -1;
    }
    delete service;
    return 0;
}

int invoke(ServiceHandle service, const char* request, int length) {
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

int startRender(ServiceHandle service, const media::RenderRecord* request) {
    return service == nullptr ? nullService() : service->startRender(*request);
}

int startDirectRender(ServiceHandle service, const media::DirectRenderRecord* request) {
    return service == nullptr ? nullService() : service->startDirectRender(*request);
}

int stopRender(ServiceHandle service, int rendererId) {
    if (service == nullptr) {
        return nullService();
    }
    service->stopRender(rendererId);
    return 1;
}

int draw(ServiceHandle service, const TLVDrawRequest* request) {
    if (service == nullptr) {
        return nullService();
    }
    return service->draw(*request) ? 1 : 0;
}

int externalRecordingInsertData(ServiceHandle service, const std::int16_t* samples, int sampleCount,
                                int samplingRateHz, int delayMs) {
    const auto facade = service == nullptr ? nullptr : service->adapter().runningFacade();
    return facade ? facade->externalRecordingInsertData(samples, sampleCount, samplingRateHz, delayMs) : nullService();
}

int externalPlayoutGetData(ServiceHandle service, std::int16_t* buffer, int samplingRateHz, int delayMs,
                           int* sampleCount) {
    const auto facade = service == nullptr ? nullptr : service->adapter().runningFacade();
    return facade ? facade->externalPlayoutGetData(buffer, samplingRateHz, delayMs, sampleCount) : nullService();
}

const zeb::sstub::ServiceEntryPoints entryPoints{
    &createService,    &disposeService, &invoke,
    &startRender,      &startDirectRender, &stopRender,
    &draw,             &externalRecordingInsertData, &externalPlayoutGetData,
};

}  // namespace

const zeb::sstub::ServiceEntryPoints& libraryEntryPoints() { return entryPoints; }

int createServiceWithFacade(const logic::FacadeFactory& makeFacade, zeb::sstub::ServiceMessageCallback result,
                            zeb::sstub::ServiceMessageCallback event, const char* creatorVersion,
                            int creatorVersionLength, void* opaque, ServiceHandle* service) {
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
