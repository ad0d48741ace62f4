#include "tlv_sdk/src/client/core/media/linux/LinuxCpuUsage.h"

#include "tlv_sdk/src/common/Log.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace tlv::media {
namespace {

// Fields of /proc/<pid>/stat after the closing parenthesis of the command name:
// state is the first, utime the 12th and stime the 13th.
constexpr int kUtimeAfterName = 12;

// A niced process competes with niced work on equal terms: its own time is in the nice column.
bool runsAtNormalPriorityOrAbove() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return errno != 0 || nice <= 0;
}

}  // namespace

std::optional<MachineTicks> parseMachineTicks(std::istream& procStat, bool niceIsSpare) {
    std::string label;
    if (!(procStat >> label) || label != "cpu") {
        return std::nullopt;
    }
    std::string line;
    std::getline(procStat, line);
    std::istringstream fields(line);
    // user nice system idle iowait irq softirq steal; guest time is already in user and nice.
    std::uint64_t values[8] = {};
    int read = 0;
    while (read < 8 && fields >> values[read]) {
        ++read;
    }
    if (read < 4) {
        return std::nullopt;
    }
    MachineTicks ticks;
    for (int i = 0; i < read; ++i) {
        ticks.total += values[i];
    }
    ticks.idle = values[3] + values[4] + (niceIsSpare ? values[1] : 0);
    return ticks;
}

std::optional<std::uint64_t> parseProcessTicks(std::istream& processStat) {
    std::string line;
    std::getline(processStat, line);
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    for (int i = 1; i < kUtimeAfterName; ++i) {
        if (!(fields >> field)) {
            return std::nullopt;
        }
    }
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    if (!(fields >> utime >> stime)) {
        return std::nullopt;
    }
    return utime + stime;
}

LinuxCpuUsage::LinuxCpuUsage()
    : numberOfCores_(static_cast<std::int32_t>(std::thread::hardware_concurrency())),
      niceIsSpare_(runsAtNormalPriorityOrAbove()) {}

void LinuxCpuUsage::sample() {
    std::ifstream procStat("/proc/stat");
    const std::optional<MachineTicks> machine = parseMachineTicks(procStat, niceIsSpare_);
    if (!machine) {
        TLV_LOG_WARN("Cannot read the processor times from /proc/stat");
        return;
    }
    sampleProcess(*machine);
    sampleTotal(*machine);
}

void LinuxCpuUsage::sampleProcess(const MachineTicks& machine) {
    std::ifstream processStat("/proc/self/stat");
    const std::optional<std::uint64_t> process = parseProcessTicks(processStat);
    if (!process) {
        TLV_LOG_WARN("Cannot read the process times from /proc/self/stat");
        return;
    }
    if (lastProcessTicks_ && machine.total > lastMachineTicks_) {
        processCpu_ = static_cast<std::int32_t>((*process - *lastProcessTicks_) * 100 / (machine.total - lastMachineTicks_));
    }
    lastProcessTicks_ = process;
    lastMachineTicks_ = machine.total;
}

void LinuxCpuUsage::sampleTotal(const MachineTicks& machine) {
    if (machine.total > lastTotal_) {
        // The kernel's iowait count may step back: no idle time then, never a wrapped one.
        const std::uint64_t idle = machine.idle > lastIdle_ ? machine.idle - lastIdle_ : 0;
        const double idleShare = static_cast<double>(idle) / static_cast<double>(machine.total - lastTotal_);
        totalCpu_ = static_cast<std::int32_t>((1.0 - idleShare) * 100);
    }
    lastIdle_ = machine.idle;
    lastTotal_ = machine.total;
}

}  // namespace tlv::media
