/*
 * Adapts a task processor to the scheduler interface. Immediate work goes straight to the
 * processor, while timer ids and cancellation come from its queue, so an id from newTimerId is the
 * one to pass to runAfter and later to cancel.
 */
#include "tlv_sdk/src/client/core/logic/scope/ScopeScheduler.h"

#include "tlv_sdk/src/common/TaskProcessor.h"

namespace tlv::logic {

namespace {

class TaskProcessorScheduler : public ScopeScheduler {
public:
    explicit TaskProcessorScheduler(std::shared_ptr<utils::TaskProcessor> processor)
        : processor_(std::move(processor)) {}

    void post(std::function<void()> work) override { processor_->post(std::move(work)); }
    std::uint32_t newTimerId() override { return processor_->queue()->newId(); }
    void runAfter(std::uint32_t delayMs, std::uint32_t id, std::function<void()> work) override {
        // The delayed callback receives an id that the caller's work does not take, so the wrapper
        // drops it.
        processor_->postDelayed(delayMs, id, [work = std::move(work)](std::uint32_t) { work(); });
    }
    void cancel(std::uint32_t id) override { processor_->queue()->cancel(id); }

private:
    std::shared_ptr<utils::TaskProcessor> processor_;
};

}  // namespace

std::shared_ptr<ScopeScheduler> schedulerOf(std::shared_ptr<utils::TaskProcessor> processor) {
    return std::make_shared<TaskProcessorScheduler>(std::move(processor));
}

}  // namespace tlv::logic
