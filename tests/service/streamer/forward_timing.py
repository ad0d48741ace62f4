"""How promptly the media endpoint forwards: each datagram's time from the kernel's receipt to
the end of its handling. Once a second at most, datagrams handled late are summed up in one line:

  forwarding late: <late> of <all> datagrams over <limit> ms, worst <ms> ms, waited to run <ms> ms, dropped <n>

"waited to run" is the time the service's thread spent ready but not running meanwhile (the
kernel's scheduler statistics), so a busy machine that kept the service off the processor
shows apart from work that held up the loop; "dropped" counts datagrams the kernel threw away
since the last line because the socket's receive queue was full."""
import time

LATE_SECONDS = 0.02
REPORT_EVERY_SECONDS = 1.0
SCHEDULER_STATISTICS = "/proc/thread-self/schedstat"


def run_queue_wait():
    """Seconds the calling thread has waited on a run queue since it started; 0 where unknown."""
    try:
        with open(SCHEDULER_STATISTICS) as statistics:
            return int(statistics.read().split()[1]) / 1e9
    except (OSError, IndexError, ValueError):
        return 0.0


class ForwardTiming:
    def __init__(self, report, clock=time.time, waited=run_queue_wait):
        self.report = report
        self.clock = clock
        self.waited = waited
        self._start_window(clock(), 0)

    def _start_window(self, now, dropped_total):
        self.window_start = now
        self.waited_at_start = self.waited()
        self.dropped_at_start = dropped_total
        self.handled = 0
        self.late = 0
        self.worst = 0.0

    def handled_one(self, received_at, dropped_total):
        """A datagram the kernel received at `received_at` (the clock's time) was handled just
        now; `dropped_total` is the kernel's count of datagrams dropped on the socket so far."""
        now = self.clock()
        took = now - received_at
        self.handled += 1
        if took > LATE_SECONDS:
            self.late += 1
            self.worst = max(self.worst, took)
        if now - self.window_start < REPORT_EVERY_SECONDS:
            return
        dropped = dropped_total - self.dropped_at_start
        if self.late or dropped:
            self.report("forwarding late: %d of %d datagrams over %d ms, worst %d ms, waited to run %d ms, dropped %d" % (
                self.late, self.handled, LATE_SECONDS * 1000, self.worst * 1000,
                (self.waited() - self.waited_at_start) * 1000, dropped))
        self._start_window(now, dropped_total)
