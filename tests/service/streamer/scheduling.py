"""The scheduling the service asks for. Every datagram of every call waits for the service's one
thread, so a machine busy with other programs kept it off the processor for long enough to hold
the media of everybody back at once; it asks for what sound programs ask for their audio
threads: real time at a low priority where allowed (as a privileged process or within
RLIMIT_RTPRIO), and failing that a nice value below 0 within RLIMIT_NICE."""
import os
import resource

# Low among real-time priorities, so that the system's own real-time threads stay ahead.
REALTIME_PRIORITY = 5
RAISED_NICE = -11
HIGHEST_NICE_LIMIT = 40  # RLIMIT_NICE allows a nice value down to 20 - limit


def _realtime(priority):
    try:
        # A thread or process the service starts gets normal scheduling again.
        os.sched_setscheduler(0, os.SCHED_RR | os.SCHED_RESET_ON_FORK, os.sched_param(priority))
        return True
    except OSError:
        return False


def _lowest_nice_allowed():
    soft, _ = resource.getrlimit(resource.RLIMIT_NICE)
    if soft == resource.RLIM_INFINITY:
        soft = HIGHEST_NICE_LIMIT
    return 20 - min(soft, HIGHEST_NICE_LIMIT)


def raise_priority():
    """Raises the calling thread's scheduling as far as allowed; says what it got:
    "realtime <priority>", "nice <value>" or "unchanged"."""
    if _realtime(REALTIME_PRIORITY):
        return "realtime %d" % REALTIME_PRIORITY
    limit, _ = resource.getrlimit(resource.RLIMIT_RTPRIO)
    if 0 < limit < REALTIME_PRIORITY and _realtime(limit):
        return "realtime %d" % limit
    nice = max(RAISED_NICE, _lowest_nice_allowed())
    if nice < os.getpriority(os.PRIO_PROCESS, 0):
        try:
            os.setpriority(os.PRIO_PROCESS, 0, nice)
            return "nice %d" % nice
        except OSError:
            pass
    return "unchanged"
