/*
 * Runs the thread that reads the platform's CPU counters and feeds the statistics, from which the
 * callbacks are called on that same thread.
 */
#include "tlv_sdk/src/client/core/media/CpuUsageImpl.h"

#include "tlv_sdk/src/client/core/media/linux/LinuxCpuUsage.h"

#include "tlv_sdk/src/common/Log.h"
#include "tlv_sdk/src/common/ThreadName.h"

#include <boost/chrono.hpp>

namespace tlv::media {

std::shared_ptr<CpuUsage> CpuUsage::create() {
    auto platform = std::make_shared<LinuxCpuUsage>();
    TLV_LOG_NOTE("Number of processor cores: " << platform->getNumberOfCores());
    return std::make_shared<CpuUsageImpl>(std::move(platform));
}

CpuUsageImpl::CpuUsageImpl(std::shared_ptr<CpuUsagePlatform> platform, std::chrono::milliseconds period)
    : platform_(std::move(platform)), period_(period), thread_([this] { sampleLoop(); }) {}

CpuUsageImpl::~CpuUsageImpl() {
    // Takes effect at an interruption point such as the sleep, so the join may first wait for a
    // sample in progress to finish.
    thread_.interrupt();
    thread_.join();
}

void CpuUsageImpl::sampleLoop() {
    utils::nameCurrentThread("cpu usage");
    // Deadlines advance by whole periods, so sampling time does not add up as drift.
    auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(period_.count());
    try {
        for (;;) {
            // Must come before the two getters, which give the shares between the last two
            // readings.
            platform_->sample();
            statistics_.record(platform_->getProcessCpu(), platform_->getTotalCpu());
            // With the default period, samples start at about 0, 2 and 4 seconds. After a sample
            // that overran its deadline the sleep returns at once, and the loop catches up.
            boost::this_thread::sleep_until(deadline);
            deadline += boost::chrono::milliseconds(period_.count());
        }
    } catch (const boost::thread_interrupted&) {
    }
}

void CpuUsageImpl::setQualityIssueCallback(QualityIssueCallback callback) {
    statistics_.setQualityIssueCallback(std::move(callback));
}

void CpuUsageImpl::setHighLoadCallback(HighLoadCallback callback) {
    statistics_.setHighLoadCallback(std::move(callback));
}

std::int32_t CpuUsageImpl::getNumberOfCores() { return platform_->getNumberOfCores(); }

}  // namespace tlv::media
