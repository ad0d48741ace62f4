/*
 * Builds regular and network-test scope connections from one stored set of parts. The public
 * function hides the concrete factory, so callers depend only on the interface.
 */
#include "tlv_sdk/src/client/core/logic/scope/ScopeConnectionFactory.h"

#include "tlv_sdk/src/client/core/logic/scope/StdScopeConnection.h"

namespace tlv::logic {

namespace {

class StdScopeConnectionFactory : public ScopeConnectionFactory {
public:
    explicit StdScopeConnectionFactory(ScopeConnectionParts parts) : parts_(std::move(parts)) {}

    std::shared_ptr<ScopeConnection> createScopeConnection(
        std::shared_ptr<media::MediaController> mediaController,
        std::shared_ptr<utils::TaskProcessor> taskProcessor) override {
        return std::make_shared<StdScopeConnection>(std::move(taskProcessor), parts_, std::move(mediaController));
    }

    std::shared_ptr<NetQTestConn> createTestConnection(std::shared_ptr<media::MediaController> mediaController,
                                                       std::shared_ptr<utils::TaskProcessor> taskProcessor) override {
        // The controller is passed without a move because the test connection keeps only a weak
        // pointer to it, whereas the regular connection is handed the shared pointer itself.
        return std::make_shared<NetQTestConn>(std::move(taskProcessor), parts_, mediaController);
    }

private:
    // Copied into each connection rather than moved, so the factory can be used any number of
    // times.
    const ScopeConnectionParts parts_;
};

}  // namespace

std::shared_ptr<ScopeConnectionFactory> createScopeConnectionFactory(ScopeConnectionParts parts) {
    return std::make_shared<StdScopeConnectionFactory>(std::move(parts));
}

}  // namespace tlv::logic
