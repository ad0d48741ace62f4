/*
 * Builds a service facade and ties its management link settings to its configuration. One
 * ServiceConfig is shared by the facade and a settings callback, so each call of that callback
 * reads the configuration as it stands then.
 */
#include "tlv_sdk/src/client/core/logic/facade/ServiceFacadeFactory.h"

#include <fstream>
#include <sstream>

#include "tlv_sdk/src/common/Log.h"

namespace tlv::logic {

comm::ManagementLinkSettings managementLinkSettingsOf(const ServiceConfig& config) {
    comm::ManagementLinkSettings settings;
    const auto path = config.find(ServiceConfig::kCaBundlePath);
    if (!path || path->empty()) {
        // With no path, or an empty one, the default settings go back unchanged.
        return settings;
    }
    std::ifstream file(*path, std::ios::binary);
    std::ostringstream authority;
    authority << file.rdbuf();
    // A failed open leaves the error state on the file stream, so this test after the copy catches
    // it.
    if (!file) {
        TLV_LOG_WARN("Cannot read the trusted authorities from " << *path);
        return settings;
    }
    settings.tls.trustedAuthorityPem = authority.str();
    return settings;
}

std::shared_ptr<RStratelServiceFacade> createServiceFacade(std::shared_ptr<utils::TaskProcessor> logicThread,
                                                           const MediaControllerFactory& makeMediaController,
                                                           ScopeConnectionParts parts) {
    const auto config = std::make_shared<ServiceConfig>();
    // This replaces a callback the caller may have put in the parts.
    parts.managementLinkSettings = [config]() { return managementLinkSettingsOf(*config); };
    auto facade = std::make_shared<RStratelServiceFacade>(createScopeConnectionFactory(std::move(parts)),
                                                          std::move(logicThread), config);
    facade->init(makeMediaController);
    return facade;
}

}  // namespace tlv::logic
