/*
 * Raises the calling thread's priority in up to three steps, each tried only when the one before
 * failed: round-robin scheduling directly, the same through RealtimeKit on the system bus, then a
 * lower nice value. The helpers report failure only as false or null, and the caller learns the
 * outcome from the returned enum. The bus calls are synchronous, so this belongs at a thread's
 * start and not in its audio loop.
 */
#include "tlv_sdk/voice/core/AudioThreadPriority.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tlv::voice {
namespace {

// What desktop sound servers and their clients ask for: low among real-time priorities, so that
// the system's own real-time threads stay ahead.
constexpr int kRealtimePriority = 5;
constexpr int kRaisedNice = -11;
// RealtimeKit grants real time only to processes that limit their real-time CPU time.
constexpr rlim_t kRealtimeCpuLimitMicros = 200000;
// Holds for each method call; askKit() makes up to three, so a slow service can keep the thread
// waiting for about three seconds.
constexpr int kServiceTimeoutMs = 1000;

// The kernel's thread id, which RealtimeKit and setpriority() work with, not the pthread handle.
pid_t threadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

bool setRealtime(int priority) {
    sched_param parameters{};
    parameters.sched_priority = priority;
    // Pid 0 is the calling thread.
    return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0;
}

bool realtimeWithinLimit() {
    if (setRealtime(kRealtimePriority)) {
        return true;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) {
        return false;
    }
    // A limit of 3 gives a second try at priority 3. With a limit of 5 or more the first try
    // failed for another reason, and repeating it would not help.
    return limit.rlim_cur < static_cast<rlim_t>(kRealtimePriority) && setRealtime(static_cast<int>(limit.rlim_cur));
}

// Returns a reference the caller must release, or null when the call fails.
GVariant* kitProperty(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.RealtimeKit1", name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        kServiceTimeoutMs, nullptr, nullptr);
    if (reply == nullptr) {
        return nullptr;
    }
    GVariant* value = nullptr;
    // The service wraps the value in a variant. Unpacking yields a reference of its own, so the
    // reply can be released before the value is used.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

bool askKit(GDBusConnection* bus) {
    GVariant* maxPriority = kitProperty(bus, "MaxRealtimePriority");
    GVariant* maxCpuMicros = kitProperty(bus, "RTTimeUSecMax");
    // Zero stands for a property that is missing or of another type, and makes the check below
    // give up.
    std::int32_t priority = 0;
    std::int64_t cpuMicros = 0;
    if (maxPriority != nullptr && g_variant_is_of_type(maxPriority, G_VARIANT_TYPE_INT32)) {
        priority = std::min(g_variant_get_int32(maxPriority), kRealtimePriority);
    }
    if (maxCpuMicros != nullptr && g_variant_is_of_type(maxCpuMicros, G_VARIANT_TYPE_INT64)) {
        cpuMicros = g_variant_get_int64(maxCpuMicros);
    }
    if (maxPriority != nullptr) {
        g_variant_unref(maxPriority);
    }
    if (maxCpuMicros != nullptr) {
        g_variant_unref(maxCpuMicros);
    }
    if (priority <= 0 || cpuMicros <= 0) {
        return false;
    }
    rlimit limit{};
    const rlim_t cpu = std::min(kRealtimeCpuLimitMicros, static_cast<rlim_t>(cpuMicros));
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) {
        return false;
    }
    // The limit applies to the whole process and has to be in place before the request. An
    // unprivileged process cannot raise a hard limit again, so one that is already low enough is
    // left alone.
    if (limit.rlim_max > cpu) {
        limit.rlim_cur = limit.rlim_max = cpu;
        if (setrlimit(RLIMIT_RTTIME, &limit) != 0) {
            return false;
        }
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1", "org.freedesktop.RealtimeKit1",
        "MakeThreadRealtime",
        g_variant_new("(tu)", static_cast<guint64>(threadId()), static_cast<guint32>(priority)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kServiceTimeoutMs, nullptr, nullptr);
    if (reply == nullptr) {
        return false;
    }
    g_variant_unref(reply);
    return true;
}

bool realtimeThroughKit() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (address == nullptr) {
        return false;
    }
    // A connection of our own, closed again: the process's shared system bus stays untouched.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (bus == nullptr) {
        return false;
    }
    const bool granted = askKit(bus);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return granted;
}

bool raisedNice() {
    int wanted = kRaisedNice;
    rlimit limit{};
    // RLIMIT_NICE n allows nice values down to 20 - n; a privileged thread may go lower anyway.
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // A limit of 30 allows nice values down to -10, so `wanted` becomes -10 instead of -11.
        // Capping the limit at 40 keeps the cast and the subtraction in range.
        wanted = std::max(wanted, 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40)));
    }
    // -1 is a valid nice value as well as getpriority()'s error result, so only errno, cleared
    // beforehand, tells them apart.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId()));
    if (errno != 0) {
        return false;
    }
    // The full value is tried first because a privileged thread is not bound by the limit.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(threadId()), kRaisedNice) == 0) {
        return true;
    }
    // The limited value is used only if it improves on both the current one and 0: with -15 in
    // force, -10 is not applied.
    return wanted < std::min(current, 0) && setpriority(PRIO_PROCESS, static_cast<id_t>(threadId()), wanted) == 0;
}

}  // namespace

AudioThreadPriority raiseAudioThreadPriority() {
    if (realtimeWithinLimit()) {
        return AudioThreadPriority::Realtime;
    }
    if (realtimeThroughKit()) {
        return AudioThreadPriority::RealtimeThroughKit;
    }
    if (raisedNice()) {
        return AudioThreadPriority::RaisedNice;
    }
    return AudioThreadPriority::Unchanged;
}

const char* describe(AudioThreadPriority priority) {
    switch (priority) {
    case AudioThreadPriority::Realtime:
        return "real time";
    case AudioThreadPriority::RealtimeThroughKit:
        return "real time through RealtimeKit";
    case AudioThreadPriority::RaisedNice:
        return "raised nice value";
    default:
        return "unchanged priority";
    }
}

}  // namespace tlv::voice
