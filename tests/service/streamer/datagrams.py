"""The media endpoint's UDP socket, read without an asyncio transport so that each datagram
comes with the kernel's receipt time and the kernel's count of datagrams it dropped for a full
receive queue (see forward_timing.py). A wake-up takes what queued meanwhile, up to a batch."""
import socket
import struct

# Linux's option numbers (asm-generic/socket.h); Python's socket module names neither.
SO_TIMESTAMPNS = 35
SO_RXQ_OVFL = 40
TIMESTAMP = struct.Struct("@qq")
DROP_COUNT = struct.Struct("@I")
ANCILLARY_BYTES = socket.CMSG_SPACE(TIMESTAMP.size) + socket.CMSG_SPACE(DROP_COUNT.size)
MAX_DATAGRAM = 65535
BATCH = 64


class DatagramSocket:
    """on_datagram(data, address) is called for each datagram; timing.handled_one after it."""

    def __init__(self, loop, host, on_datagram, timing):
        self.loop = loop
        self.on_datagram = on_datagram
        self.timing = timing
        self.dropped = 0
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, SO_RXQ_OVFL, 1)
        self.sock.setblocking(False)
        self.sock.bind((host, 0))
        loop.add_reader(self.sock.fileno(), self._read_ready)

    def address(self):
        return self.sock.getsockname()[:2]

    def sendto(self, data, address):
        try:
            self.sock.sendto(data, address)
        except OSError:
            pass  # a datagram the kernel does not take is lost, as one lost on the way

    def close(self):
        self.loop.remove_reader(self.sock.fileno())
        self.sock.close()

    def _read_ready(self):
        for _ in range(BATCH):
            try:
                data, ancillary, _flags, address = self.sock.recvmsg(MAX_DATAGRAM, ANCILLARY_BYTES)
            except (BlockingIOError, InterruptedError):
                return
            except ConnectionRefusedError:
                continue  # an earlier datagram's port was closed: nothing to do with this one
            received_at = self._read_ancillary(ancillary)
            self.on_datagram(data, address)
            if received_at is not None:
                self.timing.handled_one(received_at, self.dropped)

    def _read_ancillary(self, ancillary):
        received_at = None
        for level, kind, data in ancillary:
            if level != socket.SOL_SOCKET:
                continue
            if kind == SO_TIMESTAMPNS and len(data) >= TIMESTAMP.size:
                seconds, nanoseconds = TIMESTAMP.unpack_from(data)
                received_at = seconds + nanoseconds / 1e9
            elif kind == SO_RXQ_OVFL and len(data) >= DROP_COUNT.size:
                self.dropped = DROP_COUNT.unpack_from(data)[0]
        return received_at
