#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tlv_sdk/src/client/core/logic/adapter/CallResult.h"
#include "tlv_sdk/src/client/core/logic/adapter/StratelServiceFacade.h"
#include "tlv_sdk/src/client/core/logic/records/ServiceMessages.h"
#include "tlv_sdk/src/client/core/media/RenderControl.h"
#include "tlv_sdk/src/common/TaskProcessor.h"

namespace tlv::logic {

// Stands between the plug-in entry `invoke` and the service facade: checks each request,
// runs its method on the logic thread and sends the outcome to the host's result callback.
// Once shutting down it answers nothing more and lets nothing more reach the facade.
class TLVServiceAdapter : public media::IRenderCtrl, public std::enable_shared_from_this<TLVServiceAdapter> {
public:
    using MonotonicNanos = std::function<std::uint64_t()>;

    TLVServiceAdapter(std::shared_ptr<StratelServiceFacade> facade, zeb::sstub::ServiceMessageCallback resultCallback,
                      void* opaque, std::shared_ptr<utils::TaskProcessor> logicThread,
                      MonotonicNanos monotonicNanos = {});

    // On the host's thread: checks the text and queues the request. A malformed request
    // with a readable id is answered at once, one without is not answered.
    void processRequestString(const std::string& text);
    void postRequest(const zeb::sstub::TLVServiceRequest& request);
    // Sends the answer of a finished call, unless shutting down.
    void reportResult(const CallResult& call);
    // Queues a finished call's report on the logic thread; for methods that answer later.
    void postResult(const CallResult& call);

    // Answers nothing from now on and has the facade released on the logic thread.
    void shutdown();
    bool isShuttingDown() const;
    // The facade while running; empty once shutting down.
    std::shared_ptr<StratelServiceFacade> runningFacade() const;

    int startRender(const media::RenderRecord& request) override;
    int startDirectRender(const media::DirectRenderRecord& request) override;
    void stopRender(int rendererId) override;
    bool draw(const TLVDrawRequest& request) override;

private:
    void processRequest(const zeb::sstub::TLVServiceRequest& request);
    std::optional<CallOutcome> dispatchRequest(const zeb::sstub::TLVServiceRequest& request, const CallResult& call);
    CallResult newCall(const std::string& requestId, const std::string& methodName) const;

    zeb::sstub::ServiceMessageCallback resultCallback_;
    void* opaque_;
    std::shared_ptr<utils::TaskProcessor> logicThread_;
    MonotonicNanos monotonicNanos_;
    mutable std::mutex mutex_;  // guards the two fields below
    std::shared_ptr<StratelServiceFacade> facade_;
    bool shuttingDown_ = false;
};

}  // namespace tlv::logic
