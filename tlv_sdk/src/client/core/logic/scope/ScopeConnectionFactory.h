#pragma once

#include <memory>

#include "tlv_sdk/src/client/core/logic/scope/BaseScopeConnection.h"
#include "tlv_sdk/src/client/core/logic/scope/NetQTestConn.h"
#include "tlv_sdk/src/client/core/media/control/MediaController.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

namespace tlv::logic {

// Makes the scope connections of the service: regular ones and network-test ones.
class ScopeConnectionFactory {
public:
    virtual ~ScopeConnectionFactory() = default;

    virtual std::shared_ptr<ScopeConnection> createScopeConnection(
        std::shared_ptr<media::MediaController> mediaController, std::shared_ptr<utils::TaskProcessor> taskProcessor) = 0;
    virtual std::shared_ptr<NetQTestConn> createTestConnection(std::shared_ptr<media::MediaController> mediaController,
                                                               std::shared_ptr<utils::TaskProcessor> taskProcessor) = 0;
};

// Every connection it makes gets `parts`: the media transports and, when given, the
// communicator and statistics publisher.
std::shared_ptr<ScopeConnectionFactory> createScopeConnectionFactory(ScopeConnectionParts parts);

}  // namespace tlv::logic
