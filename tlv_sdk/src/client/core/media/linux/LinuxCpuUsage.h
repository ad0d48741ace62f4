#pragma once

#include "tlv_sdk/src/client/core/media/CpuUsagePlatform.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace tlv::media {

// CPU time counters of the kernel, in clock ticks.
struct MachineTicks {
    std::uint64_t total = 0;  // all states of all processors: the elapsed time of all together
    std::uint64_t idle = 0;   // idle, waiting for I/O and, when spare, running niced processes
};

// The aggregate "cpu" line of /proc/stat; nothing when it is missing or malformed. With
// `niceIsSpare` the user time of niced processes counts as idle: the scheduler hands it to a
// process of normal priority that wants it, so it is no load such a process has to avoid.
std::optional<MachineTicks> parseMachineTicks(std::istream& procStat, bool niceIsSpare);
// User plus system time of a process from its /proc/<pid>/stat line.
std::optional<std::uint64_t> parseProcessTicks(std::istream& processStat);

// The Linux sampler: the process share from /proc/self/stat against the machine's elapsed
// processor time, the total load from the idle share of /proc/stat. Both start at 50 % until
// two readings exist; the first total reading gives the average since boot. Background work
// at lower priority (builds, indexers, backups niced) leaves the total load of a process that
// is not niced itself: a call beside it neither sheds pictures nor warns of a busy machine.
class LinuxCpuUsage : public CpuUsagePlatform {
public:
    LinuxCpuUsage();

    std::int32_t getNumberOfCores() override { return numberOfCores_; }
    std::int32_t getProcessCpu() override { return processCpu_; }
    std::int32_t getTotalCpu() override { return totalCpu_; }
    void sample() override;

private:
    void sampleProcess(const MachineTicks& machine);
    void sampleTotal(const MachineTicks& machine);

    const std::int32_t numberOfCores_;
    const bool niceIsSpare_;
    std::optional<std::uint64_t> lastProcessTicks_;
    std::uint64_t lastMachineTicks_ = 0;
    std::int32_t processCpu_ = 50;
    std::uint64_t lastIdle_ = 0;
    std::uint64_t lastTotal_ = 0;
    std::int32_t totalCpu_ = 50;
};

}  // namespace tlv::media
