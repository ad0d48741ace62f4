/*
 * Exports the service to a host as plain C functions and keeps the live services behind opaque
 * handles. Creating a service builds a container and enters it in one registry; calls that work on
 * a service look its handle up there, and disposing takes it out. A host therefore creates first,
 * and a disposed handle is refused, while a call already running keeps its container until it
 * returns. Failures come back as numbers, because exceptions are caught at this boundary. The same
 * functions are gathered in a table for code that binds to them without looking up names.
 */
#include "tlv_sdk/src/client/core/StratelServiceExporter.h"

#include <algorithm>
#include <cstring>

#include <boost/version.hpp>

#include "tlv_sdk/src/client/core/RenderRecordChecks.h"
#include "tlv_sdk/src/client/core/logic/facade/ServiceFacadeFactory.h"
#include "tlv_sdk/src/client/core/media/control/RMediaController.h"
#include "tlv_sdk/src/common/HandleRegistry.h"
#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/StratelException.h"
#include "tlv_sdk/src/common/Utils.h"

namespace tlv::plugin {

namespace {

using logic::StratelServiceContainer;
using zeb::sstub::ServiceHandle;

const char* const kMinimumCreatorVersion = "0.0.0.0";
const std::string kBannerRule(63, '=');

// Passes on a way to make the media controller rather than a finished one, because its listener
// and task processor are known only when the lambda is called. The listener arrives as a weak
// pointer, so holding it does not keep it alive.
std::shared_ptr<logic::StratelServiceFacade> libraryFacade(std::shared_ptr<utils::TaskProcessor> logicThread) {
    return logic::createServiceFacade(std::move(logicThread),
                                      [](std::weak_ptr<media::MediaControllerEventListener> listener,
                                         std::shared_ptr<utils::TaskProcessor> taskProcessor) {
                                          return media::RMediaController::create(std::move(listener),
                                                                                 std::move(taskProcessor));
                                      });
}

// The services the host holds handles on, from createService until disposeService.
utils::HandleRegistry<ServiceHandle, StratelServiceContainer>& services() {
    // Built on first use, which C++ guards against two threads arriving together. All entry points
    // share this one registry, so a handle made on one thread is found on another.
    static utils::HandleRegistry<ServiceHandle, StratelServiceContainer> live;
    return live;
}

// Returns the -1 itself, so an entry point can log and refuse in a single return statement.
int nullArgument(const char* entryPoint) {
    TLV_LOG_ERROR("Null argument passed to " << entryPoint);
    return -1;
}

int textBeyondField(const char* entryPoint) {
    TLV_LOG_ERROR("Render request passed to " << entryPoint << " claims more text than its record holds");
    return -1;
}

// An exception that reached the host would end its program: it is logged and answered with -1.
template <typename Call>
int guarded(const char* entryPoint, const Call& call) {
    // The first handler can log the exception's text; the second takes whatever is not a
    // std::exception. Both fall through to the -1 at the end.
    try {
        return call();
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Caught exception in " << entryPoint << ": " << error.what());
    } catch (...) {
        TLV_LOG_ERROR("Caught unknown exception in " << entryPoint);
    }
    return -1;
}

// Runs `call` with the live service behind the host's handle; a null handle, or one that names
// no live service (disposed, or never given out), is answered with -1 and never followed.
template <typename Call>
int withService(const char* entryPoint, ServiceHandle service, const Call& call) {
    // The lookup runs inside guarded as well, so an exception from it also becomes -1. `call` has
    // to return int, because the lambda's return type is deduced from it and the refusals
    // together.
    return guarded(entryPoint, [&] {
        if (service == nullptr) {
            TLV_LOG_ERROR("Null service pointer passed");
            return -1;
        }
        // Held until the call returns, so a disposeService on another thread can remove the handle
        // meanwhile without destroying the service under this call.
        const auto container = services().find(service);
        if (!container) {
            TLV_LOG_ERROR("Unknown service handle passed to " << entryPoint);
            return -1;
        }
        return call(*container);
    });
}

}  // namespace
}  // namespace tlv::plugin

using tlv::plugin::guarded;
using tlv::plugin::nullArgument;
using tlv::plugin::textBeyondField;
using tlv::plugin::withService;
using tlv::logic::StratelServiceContainer;
using zeb::sstub::ServiceHandle;

// Exported by name: a host loads the library and finds these. A pointer argument the host
// leaves null is answered with -1 rather than followed, and no exception leaves them.
extern "C" {

TLV_PLUGIN_API int createService(zeb::sstub::ServiceMessageCallback result, zeb::sstub::ServiceMessageCallback event,
                                 const char* creatorVersion, int creatorVersionLength, void* opaque,
                                 ServiceHandle* service) {
    // Checked first and alone, because the next refusal writes through this pointer.
    if (service == nullptr) {
        return nullArgument("createService");
    }
    // A null version is accepted when its length is 0 and then counts as no version; with a length
    // of 5 it is refused, as five bytes would be read from it. The handle is cleared so that the
    // host is not left with an old value.
    if (result == nullptr || event == nullptr || (creatorVersion == nullptr && creatorVersionLength > 0)) {
        *service = nullptr;
        return nullArgument("createService");
    }
    return tlv::plugin::createServiceWithFacade(&tlv::plugin::libraryFacade, result, event, creatorVersion,
                                                creatorVersionLength, opaque, service);
}

TLV_PLUGIN_API int disposeService(ServiceHandle service) {
    // Uses guarded directly, since it removes the handle instead of looking it up. A second
    // dispose of the same handle finds nothing to remove and gets -1.
    return guarded("disposeService", [&] {
        if (service == nullptr) {
            TLV_LOG_ERROR("Failed to dispose service: null pointer passed");
            return -1;
        }
        // Torn down here, unless a call in progress on another thread still holds it.
        if (!tlv::plugin::services().remove(service)) {
            TLV_LOG_ERROR("Failed to dispose service: unknown service handle");
            return -1;
        }
        return 0;
    });
}

TLV_PLUGIN_API int invoke(ServiceHandle service, const char* request, int length) {
    // Tested before the handle, so an empty request is reported as such even when the handle is
    // bad too.
    if (request == nullptr || length <= 0) {
        TLV_LOG_ERROR("Empty or null invoke request string passed");
        return -1;
    }
    return withService("invoke", service, [&](StratelServiceContainer& container) {
        // Copied by its length, so the host's text needs no NUL and its buffer is not used for the
        // string afterwards. The 0 below says that the request was handed over, not that the
        // method it names succeeded.
        container.adapter().processRequestString(std::string(request, static_cast<std::size_t>(length)));
        return 0;
    });
}

// Reports no methods, and does not look at the handle, so a null or disposed one gets the same
// answer.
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
    return guarded("getVersion", [&] {
        const std::string version = tlv::utils::getClientVersion();
        // One byte more than the text, for its NUL: a version of 5 characters needs 6.
        const int needed = static_cast<int>(version.size()) + 1;
        // A host can call twice: with a null buffer to learn the size, then with a buffer and its
        // capacity in `size`.
        if (buffer == nullptr) {
            *size = needed;
            return 0;
        }
        // For that 5-character version a capacity of 5 is refused with nothing copied, and 6 is
        // enough. `size` keeps the host's value here and after a copy.
        if (*size < needed) {
            TLV_LOG_ERROR("Too small buffer for version string");
            return -1;
        }
        std::memcpy(buffer, version.c_str(), static_cast<std::size_t>(needed));
        return 0;
    });
}

int setResourcesPath(const char* path, int length) {
    if (path == nullptr && length > 0) {
        return nullArgument("setResourcesPath");
    }
    return guarded("setResourcesPath", [&] {
        // A null path or a length of 0 or less sets an empty path. The setting takes no service
        // handle, so it can be made before a service exists.
        tlv::utils::setResourcesPath(
            path == nullptr ? std::string() : std::string(path, static_cast<std::size_t>(std::max(length, 0))));
        return 0;
    });
}

TLV_PLUGIN_API int startRender(ServiceHandle service, const tlv::media::RenderRecord* request) {
    return withService("startRender", service, [&](StratelServiceContainer& container) {
        if (request == nullptr) {
            return nullArgument("startRender");
        }
        // The lengths are checked before the container sees the record, because they come from the
        // host and decide how far its texts are read. Otherwise the container's own result is
        // returned unchanged.
        return tlv::plugin::lengthsFitFields(*request) ? container.startRender(*request)
                                                       : textBeyondField("startRender");
    });
}

TLV_PLUGIN_API int startDirectRender(ServiceHandle service, const tlv::media::DirectRenderRecord* request) {
    return withService("startDirectRender", service, [&](StratelServiceContainer& container) {
        if (request == nullptr) {
            return nullArgument("startDirectRender");
        }
        // This record has a single text to check, its sink id.
        return tlv::plugin::lengthsFitFields(*request) ? container.startDirectRender(*request)
                                                       : textBeyondField("startDirectRender");
    });
}

TLV_PLUGIN_API int stopRender(ServiceHandle service, int rendererId) {
    return withService("stopRender", service, [&](StratelServiceContainer& container) {
        container.stopRender(rendererId);
        // Success is 1 here, not 0, and it does not depend on whether the renderer id was known;
        // -1 still means a bad handle or an exception.
        return 1;
    });
}

TLV_PLUGIN_API int draw(ServiceHandle service, const TLVDrawRequest* request) {
    return withService("draw", service, [&](StratelServiceContainer& container) {
        if (request == nullptr) {
            return nullArgument("draw");
        }
        // Three answers are possible: 1 when the container's draw reports true, 0 when it reports
        // false, and -1 for a refused argument or an exception.
        return container.draw(*request) ? 1 : 0;
    });
}

TLV_PLUGIN_API int injectFrame(ServiceHandle service, const TLVVideoFrame* frame) {
    return withService("injectFrame", service, [&](StratelServiceContainer& container) {
        if (frame == nullptr) {
            return nullArgument("injectFrame");
        }
        // Handed on unread; nothing reaches the facade once the service shuts down.
        if (const auto facade = container.adapter().runningFacade()) {
            facade->injectFrame(frame);
        }
        // Also 0 when no facade is running: the frame is then dropped and the host is not told,
        // unlike the two audio calls below, which answer -1.
        return 0;
    });
}

TLV_PLUGIN_API int externalRecordingInsertData(ServiceHandle service, const std::int16_t* samples, int sampleCount,
                                               int samplingRateHz, int delayMs) {
    return withService("externalRecordingInsertData", service, [&](StratelServiceContainer& container) {
        if (samples == nullptr) {
            return nullArgument("externalRecordingInsertData");
        }
        // Kept in a local, so the facade that was tested is the one that is called.
        const auto facade = container.adapter().runningFacade();
        return facade ? facade->externalRecordingInsertData(samples, sampleCount, samplingRateHz, delayMs) : -1;
    });
}

TLV_PLUGIN_API int externalPlayoutGetData(ServiceHandle service, std::int16_t* buffer, int samplingRateHz,
                                          int delayMs, int* sampleCount) {
    return withService("externalPlayoutGetData", service, [&](StratelServiceContainer& container) {
        // Both are outputs the facade is to fill, so both are checked before it is asked.
        if (buffer == nullptr || sampleCount == nullptr) {
            return nullArgument("externalPlayoutGetData");
        }
        const auto facade = container.adapter().runningFacade();
        return facade ? facade->externalPlayoutGetData(buffer, samplingRateHz, delayMs, sampleCount) : -1;
    });
}

}  // extern "C"

namespace tlv::plugin {
namespace {

// Filled by position: the order here must follow the order of the fields in ServiceEntryPoints.
// Two functions with the same signature could be swapped without a compile error.
const zeb::sstub::ServiceEntryPoints entryPoints{
    &createService, &disposeService, &invoke,      &getMethods,
    &getVersion,    &setResourcesPath, &startRender, &startDirectRender,
    &stopRender,    &draw,           &injectFrame, &externalRecordingInsertData,
    &externalPlayoutGetData,
};

}  // namespace

// The table has static storage, so the reference stays valid for as long as the library is loaded.
const zeb::sstub::ServiceEntryPoints& libraryEntryPoints() { return entryPoints; }

// Takes the facade factory as a parameter, so a caller can run the same creation steps with a
// facade of its own. It writes to `service` unchecked; createService has tested that pointer and
// the callbacks before it comes here.
int createServiceWithFacade(const logic::FacadeFactory& makeFacade, zeb::sstub::ServiceMessageCallback result,
                            zeb::sstub::ServiceMessageCallback event, const char* creatorVersion,
                            int creatorVersionLength, void* opaque, zeb::sstub::ServiceHandle* service) {
    *service = nullptr;
    try {
        // A negative length is taken as 0, which gives an empty version, and an empty version
        // skips the age check below.
        const std::string version(creatorVersion, static_cast<std::size_t>(std::max(creatorVersionLength, 0)));
        if (!version.empty() && utils::isVersionAtLeast(version) < 0) {
            TLV_LOG_ERROR("Creator version is too old: " << version << ". Required at least "
                                                         << kMinimumCreatorVersion);
            // Thrown to the handler below in this function, which logs it and returns
            // kContainerTooOld to the host.
            throw PluginException("Container is too old to communicate with this service, restart browser",
                                  error_code::kContainerTooOld);
        }
        TLV_LOG_NOTE(kBannerRule);
        TLV_LOG_NOTE("Initializing Tolvio Service v" << utils::getClientVersion());
        // The release, not the build's date: the same sources give the same library.
        TLV_LOG_NOTE("Built" << " from release " << TLV_RELEASE_VERSION);
        TLV_LOG_NOTE("Boost version: " << BOOST_LIB_VERSION);
        TLV_LOG_NOTE(kBannerRule);
        *service = services().add(std::make_shared<StratelServiceContainer>(makeFacade, result, event, opaque));
        return 0;
    } catch (const PluginException& error) {
        TLV_LOG_ERROR("Caught exception during service creation: " << error.what());
        // Caught ahead of std::exception so that the exception's own code reaches the host; the
        // other failures end in the plain -1. In all of them the handle stays null, as it is set
        // only once the container is built and registered.
        return error.code();
    } catch (const std::exception& error) {
        TLV_LOG_ERROR("Caught exception during service creation: " << error.what());
    } catch (...) {
        TLV_LOG_ERROR("Caught unknown exception during service creation");
    }
    return -1;
}

}  // namespace tlv::plugin
