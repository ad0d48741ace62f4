// What an audio thread gets when it asks for priority, in a process of its own per case: real
// time first (as a privileged process, or within RLIMIT_RTPRIO as a desktop user's program), a
// raised nice value when real time is refused (within RLIMIT_NICE), and nothing, silently, when
// neither is allowed. No system bus answers, so RealtimeKit is never asked. Cases that need
// limits above the hard limits the test runs under are skipped.
#include "tlv_sdk/voice/core/AudioThreadPriority.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ostream>

namespace tlv::voice {
namespace {

struct Outcome {
    AudioThreadPriority result;
    int policy;         // without SCHED_RESET_ON_FORK
    int priority;       // real-time priority
    int nice;
    int childPolicy;    // of a process the thread forked
};

constexpr rlim_t kKeep = RLIM_INFINITY;
constexpr int kLimitsNotSettable = 77;

struct Case {
    const char* name;
    bool privileged;       // may ignore the limits
    bool realtimeRefused;  // the system refuses real time whatever the limits
    rlim_t realtimeLimit;  // kKeep: as the test runs
    rlim_t niceLimit;
    AudioThreadPriority result;
    int policy;
    int priority;
    int nice;  // when raised
};

bool dropNicePrivilege() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    data[CAP_SYS_NICE / 32].effective &= ~bit;
    data[CAP_SYS_NICE / 32].permitted &= ~bit;
    data[CAP_SYS_NICE / 32].inheritable &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

// Has every change of scheduling policy fail as a system without real time does.
bool refuseRealtime() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sched_setscheduler, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool setLimit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    return value == kKeep || setrlimit(resource, &limit) == 0;
}

int policyOf(pid_t pid) {
    return sched_getscheduler(pid) & ~SCHED_RESET_ON_FORK;
}

// Runs the request in a fresh process set up as the case says; the child's exit status.
int raiseInChild(const Case& setting, Outcome& outcome) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
        if (!setLimit(RLIMIT_RTPRIO, setting.realtimeLimit) || !setLimit(RLIMIT_NICE, setting.niceLimit)) {
            _exit(kLimitsNotSettable);
        }
        if ((!setting.privileged && !dropNicePrivilege()) || (setting.realtimeRefused && !refuseRealtime())) {
            _exit(1);
        }
        Outcome got{};
        got.result = raiseAudioThreadPriority();
        got.policy = policyOf(0);
        sched_param parameters{};
        sched_getparam(0, &parameters);
        got.priority = parameters.sched_priority;
        errno = 0;
        got.nice = getpriority(PRIO_PROCESS, 0);
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            _exit(policyOf(0));
        }
        int status = 0;
        waitpid(grandchild, &status, 0);
        got.childPolicy = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const bool written = write(pipeEnds[1], &got, sizeof(got)) == static_cast<ssize_t>(sizeof(got));
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    const bool read = child > 0 && ::read(pipeEnds[0], &outcome, sizeof(outcome)) == static_cast<ssize_t>(sizeof(outcome));
    close(pipeEnds[0]);
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return read || WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : -1;
}

void PrintTo(const Case& setting, std::ostream* out) {
    *out << setting.name;
}

class AudioThreadPriorityTest : public ::testing::TestWithParam<Case> {};

TEST_P(AudioThreadPriorityTest, TakesTheBestTheLimitsAllow) {
    const Case& expected = GetParam();
    errno = 0;
    const int niceBefore = getpriority(PRIO_PROCESS, 0);
    Outcome got{};
    const int status = raiseInChild(expected, got);
    if (status == kLimitsNotSettable) {
        GTEST_SKIP() << "the hard limits do not allow this case";
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(got.result, expected.result) << describe(got.result);
    EXPECT_EQ(got.policy, expected.policy);
    EXPECT_EQ(got.priority, expected.priority);
    EXPECT_EQ(got.nice, expected.result == AudioThreadPriority::RaisedNice ? expected.nice : niceBefore);
    // A program the thread starts does not inherit real time.
    EXPECT_EQ(got.childPolicy, SCHED_OTHER);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, AudioThreadPriorityTest,
    ::testing::Values(
        Case{"Privileged", true, false, kKeep, kKeep, AudioThreadPriority::Realtime, SCHED_RR, 5, 0},
        Case{"PrivilegedWithoutRealtime", true, true, kKeep, kKeep, AudioThreadPriority::RaisedNice, SCHED_OTHER, 0, -11},
        Case{"RealtimeLimitAboveWanted", false, false, 99, 0, AudioThreadPriority::Realtime, SCHED_RR, 5, 0},
        Case{"RealtimeLimitBelowWanted", false, false, 3, 0, AudioThreadPriority::Realtime, SCHED_RR, 3, 0},
        Case{"NiceLimitBelowWanted", false, false, 0, 25, AudioThreadPriority::RaisedNice, SCHED_OTHER, 0, -5},
        Case{"NiceLimitAboveWanted", false, true, 99, 40, AudioThreadPriority::RaisedNice, SCHED_OTHER, 0, -11},
        Case{"NothingAllowed", false, false, 0, 0, AudioThreadPriority::Unchanged, SCHED_OTHER, 0, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tlv::voice
