#!/usr/bin/python3
"""The local media service: a TLS listener on loopback speaking the framed
ServerMessage/ClientMessage exchange with the engine, and the media endpoint (ICE-lite,
DTLS-SRTP, forwarding by SSRC) whose address the sign-in answer names. Prints "scheduling <what
it got>" (see scheduling.py), then "media <host>:<port>" and "listening <host>:<port>" when ready
and one line per notable event; takes commands from a test as JSON lines on stdin (see
control.py)."""
import argparse
import asyncio
import ssl
import sys

import control
import link
import media
import protocol
import report_output
import scheduling
import scope
import signing


class Service:
    def __init__(self, args):
        self.pb = protocol.load(args.proto_dir)
        self.secret = signing.load_secret(args.secret_file)
        self.app_id = args.app_id
        self.setup_role = args.setup_role
        self.scopes = scope.Scopes(self.pb)
        self.links = []
        self.options = {"echoKeepAlive": True, "answerAuth": True}
        self.media_address = (args.host, 0)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.minimum_version = ssl.TLSVersion.TLSv1_2
        self.tls.load_cert_chain(args.cert, args.key)
        self.tls.sni_callback = lambda _ssl, name, _context: self.report("sni %s" % (name or "-"))
        self.output = report_output.ReportOutput()

    def report(self, line):
        self.output.write(line)

    async def serve(self, host, port):
        await self.output.open()
        self.report("scheduling %s" % scheduling.raise_priority())
        self.media = media.MediaEndpoint(self)
        self.media_address = self.media.open(asyncio.get_running_loop(), host)
        self.report("media %s:%d" % self.media_address)
        server = await asyncio.start_server(self.accept, host, port, ssl=self.tls)
        bound = server.sockets[0].getsockname()
        self.report("listening %s:%d" % (bound[0], bound[1]))
        async with server:
            await control.read_commands(self)
        await self.output.drain()

    async def accept(self, reader, writer):
        await link.Link(self, reader, writer).run()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", required=True, help="server certificate chain (PEM)")
    parser.add_argument("--key", required=True, help="server key (PEM)")
    parser.add_argument("--secret-file", default=signing.default_secret_path(),
                        help="the call-signing secret shared with the chat service (created when missing)")
    parser.add_argument("--app-id", type=int, default=1, help="the application id credentials must name")
    parser.add_argument("--setup-role", default="passive", help='DTLS role on the media links ("active": server starts)')
    parser.add_argument("--proto-dir", default=protocol.PROTO_DIR)
    args = parser.parse_args()
    asyncio.run(Service(args).serve(args.host, args.port))


if __name__ == "__main__":
    sys.exit(main())
