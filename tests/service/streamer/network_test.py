"""The service's end of a network test: a client signed in without a scope sends RTP (and
sender reports) that go nowhere; the service answers with one RTCP receiver report about the
stream every two seconds, with loss, interarrival jitter and the LSR/DLSR pair the client
computes its round-trip time from (RFC 3550, 6.4 and A.3, A.8)."""
import struct

REPORT_INTERVAL_SECONDS = 2.0
CLOCK_RATE = 90000
SENDER_REPORT = 200
RECEIVER_REPORT = 201
REPORTER_SSRC = 0x7E57_0001


def is_test_link(media_link):
    return media_link.client.scope_id == ""


class ReceivedStream:
    """What the receiver reports say about one RTP stream."""

    def __init__(self, ssrc, sequence):
        self.ssrc = ssrc
        self.base_sequence = sequence
        self.highest = sequence  # extended: cycles of 2^16 in the upper bits
        self.received = 0
        self.expected_before = 0
        self.received_before = 0
        self.jitter = 0.0
        self.last_transit = None
        self.last_sender_report = None  # (middle 32 bits of its NTP time, arrival time)

    def on_rtp(self, packet, arrival):
        sequence, timestamp = struct.unpack_from(">HI", packet, 2)
        extended = self.highest - (self.highest & 0xFFFF) + sequence
        if extended < self.highest - 0x8000:
            extended += 0x10000
        elif extended > self.highest + 0x8000:
            extended -= 0x10000
        self.highest = max(self.highest, extended)
        self.received += 1
        transit = arrival * CLOCK_RATE - timestamp
        if self.last_transit is not None:
            self.jitter += (abs(transit - self.last_transit) - self.jitter) / 16
        self.last_transit = transit

    def on_sender_report(self, packet, arrival):
        self.last_sender_report = (struct.unpack_from(">I", packet, 10)[0], arrival)

    def report(self, now):
        """One receiver report with a block about this stream; counters for the next start here."""
        expected = self.highest - self.base_sequence + 1
        lost = max(-0x800000, min(0x7FFFFF, expected - self.received))
        expected_interval = expected - self.expected_before
        lost_interval = expected_interval - (self.received - self.received_before)
        self.expected_before, self.received_before = expected, self.received
        fraction = 0 if expected_interval <= 0 or lost_interval <= 0 else (lost_interval << 8) // expected_interval
        last, delay = 0, 0
        if self.last_sender_report is not None:
            last = self.last_sender_report[0]
            delay = int((now - self.last_sender_report[1]) * 65536)
        header = struct.pack(">BBHI", 0x81, RECEIVER_REPORT, 7, REPORTER_SSRC)
        block = struct.pack(">IIIIII", self.ssrc, (min(fraction, 255) << 24) | (lost & 0xFFFFFF),
                            self.highest & 0xFFFFFFFF, int(self.jitter), last, delay & 0xFFFFFFFF)
        return header + block, lost


class NetworkTest:
    """Receiver reports for the streams of one test link, sent through `send(packet)` (which
    protects the packet) until `stop`."""

    def __init__(self, loop, media_link, send, report):
        self.loop = loop
        self.media_link = media_link
        self.send = send
        self.report_line = report
        self.streams = {}
        self.timer = None

    def on_packet(self, packet, ssrc):
        now = self.loop.time()
        if len(packet) >= 2 and packet[1] == SENDER_REPORT:
            if ssrc in self.streams and len(packet) >= 20:
                self.streams[ssrc].on_sender_report(packet, now)
            return
        if len(packet) < 12 or 200 <= packet[1] <= 207:
            return
        if ssrc not in self.streams:
            self.streams[ssrc] = ReceivedStream(ssrc, struct.unpack_from(">H", packet, 2)[0])
        self.streams[ssrc].on_rtp(packet, now)
        if self.timer is None:
            self.timer = self.loop.call_later(REPORT_INTERVAL_SECONDS, self.send_reports)

    def send_reports(self):
        now = self.loop.time()
        for stream in self.streams.values():
            packet, lost = stream.report(now)
            self.send(packet)
            self.report_line("receiver report %s ssrc=%d received=%d lost=%d jitter=%d" % (
                self.media_link.name(), stream.ssrc, stream.received, lost, int(stream.jitter)))
        self.timer = self.loop.call_later(REPORT_INTERVAL_SECONDS, self.send_reports)

    def stop(self):
        if self.timer is not None:
            self.timer.cancel()
            self.timer = None
