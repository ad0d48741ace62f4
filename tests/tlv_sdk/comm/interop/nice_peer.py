#!/usr/bin/python3
"""The other participant of a peer-to-peer media path, built from libnice (ICE) and GStreamer's
DTLS-SRTP elements, for interoperability tests.

  nice_peer.py <ufrag> <pwd>

Prints "candidate <host> <port>" and "fingerprint <text>", then reads commands on stdin:
  remote <ufrag> <pwd> <host> <port> <fingerprint words...>   the other side; starts ICE
  send <hex>                                                    one RTP packet, once DTLS is up
Prints "connected" when DTLS is up and the other side's certificate matches the
fingerprint, "refused" when it does not, and "rtp <hex>" for every decrypted RTP packet."""
import datetime
import hashlib
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("Nice", "0.1")
from gi.repository import GLib, Gst, Nice  # noqa: E402

from cryptography import x509  # noqa: E402
from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import rsa  # noqa: E402
from cryptography.x509.oid import NameOID  # noqa: E402


def fingerprint_of_der(der):
    digest = hashlib.sha256(der).hexdigest().upper()
    return "sha-256 " + ":".join(digest[i:i + 2] for i in range(0, len(digest), 2))


def make_identity():
    """A fresh self-signed certificate and key as one PEM text, and the certificate's fingerprint."""
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "nice-peer")])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=1)).sign(key, hashes.SHA256()))
    pem = cert.public_bytes(serialization.Encoding.PEM) + key.private_bytes(
        serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL, serialization.NoEncryption())
    return pem.decode("ascii"), fingerprint_of_der(cert.public_bytes(serialization.Encoding.DER))


def say(line):
    print(line, flush=True)


class Peer:
    def __init__(self, ufrag, pwd):
        self.loop = GLib.MainLoop()
        self.agent = Nice.Agent.new(self.loop.get_context(), Nice.Compatibility.RFC5245)
        self.agent.set_property("controlling-mode", False)
        self.agent.set_property("upnp", False)
        self.agent.set_property("ice-tcp", False)
        address = Nice.Address()
        address.init()
        address.set_from_string("127.0.0.1")
        self.agent.add_local_address(address)
        self.stream = self.agent.add_stream(1)
        self.agent.set_local_credentials(self.stream, ufrag, pwd)
        self.agent.connect("candidate-gathering-done", self.on_gathered)
        self.expected_fingerprint = None
        self.connected = False

        pem, self.fingerprint = make_identity()
        self.pipeline = Gst.parse_launch(
            "nicesrc name=source ! dtlssrtpdec name=decoder connection-id=peer "
            "decoder.rtp_src ! appsink name=received emit-signals=true sync=false async=false "
            "dtlssrtpenc name=encoder connection-id=peer is-client=false ! nicesink name=sink sync=false async=false "
            "appsrc name=outgoing is-live=true format=time caps=application/x-rtp ! encoder.rtp_sink_0")
        self.decoder = self.pipeline.get_by_name("decoder")
        self.decoder.set_property("pem", pem)
        for name in ("source", "sink"):
            element = self.pipeline.get_by_name(name)
            element.set_property("agent", self.agent)
            element.set_property("stream", self.stream)
            element.set_property("component", 1)
        self.pipeline.get_by_name("received").connect("new-sample", self.on_sample)
        self.outgoing = self.pipeline.get_by_name("outgoing")
        self.pipeline.get_by_name("encoder").connect("on-key-set", self.on_key_set)

    def run(self):
        self.agent.gather_candidates(self.stream)
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, self.on_command)
        self.pipeline.set_state(Gst.State.PLAYING)
        self.loop.run()
        self.pipeline.set_state(Gst.State.NULL)

    def on_gathered(self, agent, stream):
        for candidate in agent.get_local_candidates(stream, 1):
            say("candidate %s %d" % (candidate.addr.dup_string(), candidate.addr.get_port()))
        say("fingerprint " + self.fingerprint)

    def on_command(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            self.loop.quit()
            return False
        words = line.split()
        if words and words[0] == "remote":
            ufrag, pwd, host, port = words[1:5]
            self.expected_fingerprint = " ".join(words[5:])
            self.agent.set_remote_credentials(self.stream, ufrag, pwd)
            candidate = self.agent.parse_remote_candidate_sdp(
                self.stream, "a=candidate:1 1 UDP 2130706431 %s %s typ host" % (host, port))
            self.agent.set_remote_candidates(self.stream, 1, [candidate])
        elif words and words[0] == "send" and self.connected:
            self.outgoing.emit("push-buffer", Gst.Buffer.new_wrapped(bytes.fromhex(words[1])))
        return True

    def on_key_set(self, encoder):
        peer_pem = self.decoder.get_property("peer-pem")
        der = x509.load_pem_x509_certificate(peer_pem.encode("ascii")).public_bytes(serialization.Encoding.DER)
        if fingerprint_of_der(der).lower() != (self.expected_fingerprint or "").lower():
            say("refused")
            self.loop.quit()
            return
        self.connected = True
        say("connected")

    def on_sample(self, sink):
        buffer = sink.emit("pull-sample").get_buffer()
        say("rtp " + buffer.extract_dup(0, buffer.get_size()).hex())
        return Gst.FlowReturn.OK


def main():
    Gst.init(None)
    Peer(sys.argv[1], sys.argv[2]).run()


if __name__ == "__main__":
    main()
