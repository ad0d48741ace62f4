"""The receiver reports the local media service answers a network test with: loss across
sequence wraps and reordering, the fraction lost since the last report, and the LSR/DLSR pair.

Run: python3 network_test_test.py
"""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import network_test  # noqa: E402

SSRC = 0x10000001


def rtp(sequence, timestamp=0):
    return struct.pack(">BBHII", 0x90, 0xE4, sequence & 0xFFFF, timestamp, SSRC) + b"\x80" * 20


def sender_report(ntp_seconds, ntp_fraction):
    return struct.pack(">BBHIIIIII", 0x80, 200, 6, SSRC, ntp_seconds, ntp_fraction, 0, 0, 0)


def fields(report):
    """(fraction lost, cumulative lost, extended highest sequence, jitter, LSR, DLSR) of the one block."""
    header, length, reporter = struct.unpack_from(">BxHI", report, 0)
    assert (header, report[1], length, reporter, len(report)) == (0x81, 201, 7, network_test.REPORTER_SSRC, 32)
    source, loss, highest, jitter, last, delay = struct.unpack_from(">IIIIII", report, 8)
    assert source == SSRC
    lost = loss & 0xFFFFFF
    return loss >> 24, lost - 0x1000000 if lost & 0x800000 else lost, highest, jitter, last, delay


class ReceivedStreamTest(unittest.TestCase):
    def stream_of(self, sequences):
        stream = network_test.ReceivedStream(SSRC, sequences[0])
        for sequence in sequences:
            stream.on_rtp(rtp(sequence), 0.0)
        return stream

    def test_loss_counts_across_the_wrap_and_each_report_starts_its_fraction_afresh(self):
        stream = self.stream_of([65530, 65531, 65533, 65535, 0, 3, 4])  # 65532, 65534, 1, 2 lost
        report, lost = stream.report(1.0)
        self.assertEqual(lost, 4)
        self.assertEqual(fields(report)[:3], (4 * 256 // 11, 4, 0x10000 + 4))
        stream.on_rtp(rtp(5), 1.5)
        self.assertEqual(fields(stream.report(2.0)[0])[:3], (0, 4, 0x10000 + 5))

    def test_late_and_repeated_packets_do_not_move_the_highest_sequence(self):
        stream = self.stream_of([10, 12, 11, 12])
        fraction, lost, highest = fields(stream.report(1.0)[0])[:3]
        self.assertEqual((fraction, lost, highest), (0, -1, 12))

    def test_jitter_follows_the_spread_of_arrivals_against_timestamps(self):
        stream = network_test.ReceivedStream(SSRC, 1)
        stream.on_rtp(rtp(1, 0), 0.0)
        stream.on_rtp(rtp(2, 90 * 32), 0.032 + 0.016)  # 16 ms late: 1440 ticks
        self.assertEqual(fields(stream.report(1.0)[0])[3], 1440 // 16)

    def test_the_last_sender_report_is_echoed_with_the_delay_since(self):
        stream = self.stream_of([1])
        self.assertEqual(fields(stream.report(1.0)[0])[4:], (0, 0))
        stream.on_sender_report(sender_report(0x12345678, 0x9ABC0000), 10.0)
        self.assertEqual(fields(stream.report(10.5)[0])[4:], (0x56789ABC, 32768))


if __name__ == "__main__":
    unittest.main()
