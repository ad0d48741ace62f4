#pragma once

#include <memory>

#include "tlv_sdk/src/client/core/comm/ClientManagementStream.h"
#include "tlv_sdk/src/client/core/logic/facade/RStratelServiceFacade.h"
#include "tlv_sdk/src/client/core/logic/scope/BaseScopeConnection.h"
#include "tlv_sdk/src/client/core/logic/service/ServiceConfig.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

namespace tlv::logic {

// The management link as the configuration asks for it: the authority in the PEM file of
// "caBundlePath" is trusted beside the system's. An unreadable file adds nothing.
comm::ManagementLinkSettings managementLinkSettingsOf(const ServiceConfig& config);

// The facade of one service, with its configuration at the defaults. Its scope connections
// are made from `parts`, whose management links follow the facade's configuration.
std::shared_ptr<RStratelServiceFacade> createServiceFacade(std::shared_ptr<utils::TaskProcessor> logicThread,
                                                           const MediaControllerFactory& makeMediaController,
                                                           ScopeConnectionParts parts = {});

}  // namespace tlv::logic
