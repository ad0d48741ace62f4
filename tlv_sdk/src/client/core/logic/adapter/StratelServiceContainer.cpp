/*
 * Builds one service instance in dependency order, logic thread, facade, then adapter, and
 * afterwards passes render calls straight to the adapter on the caller's thread.
 */
#include "tlv_sdk/src/client/core/logic/adapter/StratelServiceContainer.h"

#include "tlv_sdk/src/client/core/logic/manager/RPluginEventListener.h"

namespace tlv::logic {

StratelServiceContainer::StratelServiceContainer(const FacadeFactory& makeFacade,
                                                 zeb::sstub::ServiceMessageCallback resultCallback,
                                                 zeb::sstub::ServiceMessageCallback eventCallback, void* opaque)
    : logicThread_(std::make_shared<utils::TaskProcessor>("/base logic AO/")) {
    const auto facade = makeFacade(logicThread_);
    // The adapter gets the same logic thread as the facade and keeps its own reference to the
    // facade, so the local pointer can go once the listener is added.
    adapter_ = std::make_shared<TLVServiceAdapter>(facade, resultCallback, opaque, logicThread_);
    facade->addPluginEventListener(std::make_shared<RPluginEventListener>(eventCallback, opaque));
}

StratelServiceContainer::~StratelServiceContainer() {
    // Shutdown has to come before the stop, because it hands the facade's release to the logic
    // thread as a task.
    adapter_->shutdown();
    logicThread_->stop(false);
}

int StratelServiceContainer::startRender(const media::RenderRecord& request) { return adapter_->startRender(request); }

int StratelServiceContainer::startDirectRender(const media::DirectRenderRecord& request) {
    return adapter_->startDirectRender(request);
}

void StratelServiceContainer::stopRender(int rendererId) { adapter_->stopRender(rendererId); }

bool StratelServiceContainer::draw(const TLVDrawRequest& request) { return adapter_->draw(request); }

}  // namespace tlv::logic
