"""The media endpoint's forwarding between the clients of a scope, and its report of datagrams it
forwarded late: peers on loopback with real DTLS-SRTP links to the endpoint.

Run: python3 forwarding_test.py
"""
import asyncio
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import forward_timing  # noqa: E402
import media_peers  # noqa: E402

WAIT_SECONDS = 30
LATE_LINE = re.compile(r"forwarding late: (\d+) of (\d+) datagrams over 20 ms, worst (\d+) ms, "
                       r"waited to run (\d+) ms, dropped (\d+)$")


async def until(condition):
    deadline = time.monotonic() + WAIT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out")
        await asyncio.sleep(0.01)


class ForwardingTest(unittest.TestCase):
    def run_scope(self, body):
        async def main():
            service, endpoint, peers = await media_peers.scope_of(3)
            try:
                await body(service, peers)
            finally:
                for peer in peers:
                    peer.close()
                endpoint.transport.close()
        asyncio.run(main())

    def test_each_packet_reaches_every_other_client_of_the_scope(self):
        async def body(service, peers):
            for peer in peers:
                peer.send_audio()
            await until(lambda: all(len(peer.received) == 2 for peer in peers))
        self.run_scope(body)

    def test_a_datagram_held_up_by_the_loop_is_reported_with_how_long_it_waited(self):
        async def body(service, peers):
            held = 0.15
            # Lines before it are of the links' handshakes, which a busy machine may make late too.
            before = len(service.lines)
            # The loop is busy elsewhere while the datagram arrives.
            asyncio.get_running_loop().call_soon(time.sleep, held)
            peers[0].send_audio()
            await until(lambda: len(peers[1].received) == 1)
            # The report comes with the first datagram handled a second or more after the window began.
            await asyncio.sleep(forward_timing.REPORT_EVERY_SECONDS)
            peers[0].send_audio()

            def reports():
                return [line for line in service.lines[before:] if line.startswith("forwarding late")]
            await until(reports)
            line = reports()[0]
            late, handled, worst, _waited, dropped = map(int, LATE_LINE.match(line).groups())
            # On a busy machine every datagram of the window may have been late, the held one surely.
            self.assertTrue(1 <= late <= handled and dropped == 0, line)
            self.assertGreaterEqual(worst, held * 1000 - 10, line)
        self.run_scope(body)


class ForwardTimingTest(unittest.TestCase):
    def test_one_line_a_second_at_most_and_none_while_all_is_prompt(self):
        now = [100.0]
        lines = []
        timing = forward_timing.ForwardTiming(lines.append, clock=lambda: now[0], waited=lambda: now[0] / 10)
        for _ in range(16):  # two seconds of prompt ones, 5 ms each
            now[0] += 0.125
            timing.handled_one(now[0] - 0.005, 0)
        self.assertEqual(lines, [])
        now[0] += 0.125
        timing.handled_one(now[0] - 0.25, 0)
        now[0] += 0.5
        timing.handled_one(now[0] - 0.03, 3)
        self.assertEqual(lines, [])
        now[0] += 0.5
        timing.handled_one(now[0], 7)
        self.assertEqual(lines, ["forwarding late: 2 of 3 datagrams over 20 ms, worst 250 ms, waited to run 112 ms, "
                                 "dropped 7"])


if __name__ == "__main__":
    unittest.main()
