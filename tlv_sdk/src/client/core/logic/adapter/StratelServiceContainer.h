#pragma once

#include <functional>
#include <memory>

#include "tlv_sdk/src/client/core/logic/adapter/StratelServiceFacade.h"
#include "tlv_sdk/src/client/core/logic/adapter/TLVServiceAdapter.h"
#include "tlv_sdk/src/client/core/logic/records/ServiceMessages.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

namespace tlv::logic {

// Makes the facade of a new service, given its logic thread.
using FacadeFactory = std::function<std::shared_ptr<StratelServiceFacade>(std::shared_ptr<utils::TaskProcessor>)>;

// One plug-in service instance: the adapter and the logic thread it runs requests on.
class StratelServiceContainer : public media::IRenderCtrl {
public:
    // Builds the logic thread, the facade, the adapter and the event listener that turns
    // the facade's events into event documents for `eventCallback`.
    StratelServiceContainer(const FacadeFactory& makeFacade, zeb::sstub::ServiceMessageCallback resultCallback,
                            zeb::sstub::ServiceMessageCallback eventCallback, void* opaque);
    // Has the facade released on the logic thread, drops what was queued and stops the thread.
    ~StratelServiceContainer() override;

    TLVServiceAdapter& adapter() { return *adapter_; }

    int startRender(const media::RenderRecord& request) override;
    int startDirectRender(const media::DirectRenderRecord& request) override;
    void stopRender(int rendererId) override;
    bool draw(const TLVDrawRequest& request) override;

private:
    std::shared_ptr<utils::TaskProcessor> logicThread_;
    std::shared_ptr<TLVServiceAdapter> adapter_;
};

}  // namespace tlv::logic
