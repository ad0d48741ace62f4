"""Clients of the media endpoint for tests of the service alone: each joins a scope the way the
management link would have put it there, proves its first media link with a connectivity check,
runs DTLS-SRTP as the active side and then sends and receives RTP on it."""
import asyncio
import secrets
import struct
import time
from types import SimpleNamespace

from aioice import stun

import dtls_srtp
import media
import scope

HOST = "127.0.0.1"
AUDIO_PAYLOAD = 111


class Service:
    """What the media endpoint asks of the service: its scopes, options and report lines."""

    def __init__(self):
        self.scopes = scope.Scopes(None)
        self.setup_role = "passive"
        self.lines = []

    def report(self, line):
        self.lines.append(line)


def rtp(sequence, ssrc, sent_at, payload_bytes):
    """An audio RTP packet that carries the moment it was sent (time.time) first in its payload."""
    header = struct.pack(">BBHII", 0x80, AUDIO_PAYLOAD, sequence & 0xFFFF, sequence * 960, ssrc)
    return header + struct.pack(">d", sent_at) + bytes(max(payload_bytes - 8, 0))


def sent_at(packet):
    return struct.unpack_from(">d", packet, 12)[0]


class Peer(asyncio.DatagramProtocol):
    """One client of the scope; `received` holds (sent_at, arrived_at) of each packet from the others."""

    def __init__(self, service, endpoint, user_id, scope_id):
        self.service = service
        self.endpoint = endpoint
        self.identity = dtls_srtp.Identity()
        self.ufrag = secrets.token_hex(4)
        ice = SimpleNamespace(ufrag=self.ufrag)
        request = SimpleNamespace(fingerprint=self.identity.fingerprint, firstLinkIce=ice, secondLinkIce=None,
                                  HasField=lambda field: field == "firstLinkIce")
        self.client = scope.Client(None, user_id, scope_id, service.scopes.next_ssrcs(), (True, False, False))
        self.link = endpoint.add_links(self.client, request)[0]
        service.scopes.scopes.setdefault(scope_id, []).append(self.client)
        self.transport = None
        self.dtls = None
        self.ready = asyncio.get_running_loop().create_future()
        self.answered = asyncio.get_running_loop().create_future()
        self.received = []
        self.sequence = 0

    async def connect(self):
        loop = asyncio.get_running_loop()
        await loop.create_datagram_endpoint(lambda: self, local_addr=(HOST, 0))
        check = stun.Message(message_method=stun.Method.BINDING, message_class=stun.Class.REQUEST)
        check.attributes["USERNAME"] = "%s:%s" % (self.link.ufrag, self.ufrag)
        check.add_message_integrity(self.link.pwd.encode("utf-8"))
        self.transport.sendto(bytes(check), self.endpoint.transport.address())
        await self.answered
        self.dtls = dtls_srtp.DtlsSrtp(loop, self.identity, False, self.endpoint.identity.fingerprint,
                                       lambda data: self.transport.sendto(data, self.endpoint.transport.address()),
                                       self._on_result)
        self.dtls.start()
        await self.ready

    def _on_result(self, ok, reason):
        if not self.ready.done():
            self.ready.set_result(ok) if ok else self.ready.set_exception(RuntimeError(reason))

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, address):
        if dtls_srtp.is_dtls(data):
            self.dtls.handle(data)
        elif len(data) >= 20 and data[0] < 2:
            if not self.answered.done():
                self.answered.set_result(True)
        elif self.dtls and self.dtls.established:
            packet = self.dtls.unprotect(data)
            if packet is not None:
                self.received.append((sent_at(packet), time.time()))

    def send_audio(self, payload_bytes=120):
        self.sequence += 1
        protected = self.dtls.protect(rtp(self.sequence, self.client.ssrcs[0], time.time(), payload_bytes))
        self.transport.sendto(protected, self.endpoint.transport.address())

    def close(self):
        if self.transport:
            self.transport.close()
        if self.dtls:
            self.dtls.close()


async def scope_of(count, scope_id="s"):
    """A media endpoint on loopback with `count` peers in one scope, every link ready."""
    service = Service()
    endpoint = media.MediaEndpoint(service)
    endpoint.open(asyncio.get_running_loop(), HOST)
    service.media = endpoint
    peers = [Peer(service, endpoint, user_id, scope_id) for user_id in range(1, count + 1)]
    await asyncio.gather(*(peer.connect() for peer in peers))
    return service, endpoint, peers
