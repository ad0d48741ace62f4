"""The media endpoint: one UDP socket for the media links of all clients. Connectivity checks
find a link by the user fragment they name and bind it to their source address; DTLS and SRTP
then go to the link bound to the sender. Media is decrypted on the link it came on and
encrypted again for the same link of every other client of the scope (of a camera sent in
two layers, the others get one: see scope.Client.relays_rtp); the media of a client
signed in without a scope is a network test, answered with receiver reports."""
import asyncio
import secrets
import struct

import datagrams
import dtls_srtp
import forward_timing
import ice_lite
import network_test


class MediaLink:
    def __init__(self, client, index, client_ice, client_fingerprint):
        self.client = client
        self.index = index
        self.ufrag = secrets.token_hex(8)
        self.pwd = secrets.token_hex(12)
        self.client_ufrag = client_ice.ufrag if client_ice is not None else None
        self.client_fingerprint = client_fingerprint
        self.address = None
        self.dtls = None
        self.ready = False
        self.network_test = None

    def name(self):
        return "user=%d link=%d" % (self.client.user_id, self.index)


def sender_ssrc(packet):
    """The SSRC of the packet's sender: bytes 8-11 of RTP, 4-7 of RTCP."""
    offset = 4 if dtls_srtp.is_rtcp(packet) else 8
    if len(packet) < offset + 4:
        return None
    return struct.unpack_from(">I", packet, offset)[0]


class MediaEndpoint:
    def __init__(self, service):
        self.service = service
        self.identity = dtls_srtp.Identity()
        self.by_ufrag = {}
        self.by_address = {}
        self.transport = None

    def open(self, loop, host):
        """Starts receiving on a new UDP port of `host`; returns its (host, port)."""
        self.transport = datagrams.DatagramSocket(loop, host, self.datagram_received,
                                                  forward_timing.ForwardTiming(self.service.report))
        return self.transport.address()

    def add_links(self, client, request):
        """The client's media links, one per set of ICE credentials it sent."""
        client.media_links = [MediaLink(client, index, ice if request.HasField(field) else None, request.fingerprint)
                              for index, (field, ice) in enumerate((("firstLinkIce", request.firstLinkIce),
                                                                    ("secondLinkIce", request.secondLinkIce)))]
        for media_link in client.media_links:
            self.by_ufrag[media_link.ufrag] = media_link
        return client.media_links

    def remove_links(self, client):
        for media_link in client.media_links:
            self.by_ufrag.pop(media_link.ufrag, None)
            if self.by_address.get(media_link.address) is media_link:
                del self.by_address[media_link.address]
            if media_link.dtls:
                media_link.dtls.close()
            if media_link.network_test:
                media_link.network_test.stop()

    def datagram_received(self, data, address):
        if ice_lite.is_stun(data):
            self.on_stun(data, address)
            return
        media_link = self.by_address.get(address)
        if media_link is None:
            return
        if dtls_srtp.is_dtls(data):
            if media_link.dtls:
                media_link.dtls.handle(data)
        elif media_link.ready:
            self.forward(media_link, data)

    def on_stun(self, data, address):
        message = ice_lite.parse(data)
        if message is None:
            return
        if ice_lite.is_discovery_request(message):
            self.transport.sendto(ice_lite.answer_discovery(message, address), address)
            self.service.report("discovery from %s:%d" % address)
            return
        if not ice_lite.is_binding_request(message):
            return  # indications keep a binding open and need no answer
        fragments = ice_lite.user_fragments(message)
        media_link = self.by_ufrag.get(fragments[0]) if fragments else None
        if media_link is None or fragments[1] != media_link.client_ufrag:
            self.service.report("check refused: unknown user name")
            return
        answer = ice_lite.answer_check(data, message, media_link.pwd, address)
        if answer is None:
            self.service.report("check refused: integrity %s" % media_link.name())
            return
        self.transport.sendto(answer, address)
        self.bind(media_link, address)

    def bind(self, media_link, address):
        if media_link.address == address:
            return
        if self.by_address.get(media_link.address) is media_link:
            del self.by_address[media_link.address]
        media_link.address = address
        self.by_address[address] = media_link
        self.service.report("media link %s from %s:%d" % ((media_link.name(),) + address))
        if media_link.dtls is None:
            self.start_dtls(media_link)

    def start_dtls(self, media_link):
        def send(data):
            self.transport.sendto(data, media_link.address)

        def on_result(ok, reason):
            media_link.ready = ok
            self.service.report("dtls %s %s %s" % (media_link.name(), "ok" if ok else "failed", reason))

        # "passive": the client starts the handshake and this side serves it.
        is_server = self.service.setup_role != "active"
        media_link.dtls = dtls_srtp.DtlsSrtp(asyncio.get_running_loop(), self.identity, is_server,
                                             media_link.client_fingerprint, send, on_result)
        media_link.dtls.start()

    def forward(self, media_link, data):
        packet = media_link.dtls.unprotect(data)
        if packet is None:
            self.service.report("media dropped: failed check %s" % media_link.name())
            return
        ssrc = sender_ssrc(packet)
        if ssrc not in media_link.client.ssrcs:
            self.service.report("media dropped: foreign ssrc %s" % media_link.name())
            return
        if network_test.is_test_link(media_link):
            self.answer_test(media_link, packet, ssrc)
            return
        if not dtls_srtp.is_rtcp(packet) and not media_link.client.relays_rtp(ssrc):
            return
        for other in self.service.scopes.clients(media_link.client.scope_id):
            if other is media_link.client or len(other.media_links) <= media_link.index:
                continue
            target = other.media_links[media_link.index]
            if target.ready:
                protected = target.dtls.protect(packet)
                if protected is not None:
                    self.transport.sendto(protected, target.address)

    def answer_test(self, media_link, packet, ssrc):
        if media_link.network_test is None:
            def send(report):
                protected = media_link.dtls.protect(report)
                if protected is not None:
                    self.transport.sendto(protected, media_link.address)

            media_link.network_test = network_test.NetworkTest(asyncio.get_running_loop(), media_link, send,
                                                               self.service.report)
        media_link.network_test.on_packet(packet, ssrc)
