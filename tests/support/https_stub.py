#!/usr/bin/python3
"""A loopback HTTPS server for tests: records every request and answers with a fixed reply, or
with the reply given for the request's path in the routes file (JSON: path -> {"status",
"content_type", "body" in Base64}), which is read anew for every request.

Prints "PORT <n>" once it listens. Each request is appended to the record file as one JSON
line (method, path, headers, body in Base64) before the answer is sent, so a client that has
its answer knows its request is on record.
"""
import argparse
import base64
import json
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def read_routes(path, lock):
    if not path:
        return {}
    try:
        with lock, open(path) as routes:
            return json.load(routes)
    except FileNotFoundError:
        return {}


def make_handler(args, lock):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def _read_body(self):
            if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                body = b""
                while True:
                    size = int(self.rfile.readline().split(b";")[0], 16)
                    if size == 0:
                        self.rfile.readline()
                        return body
                    body += self.rfile.read(size)
                    self.rfile.readline()
            return self.rfile.read(int(self.headers.get("Content-Length", 0)))

        def _handle(self):
            body = self._read_body()
            record = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": base64.b64encode(body).decode("ascii"),
            }
            with lock, open(args.record, "a") as out:
                out.write(json.dumps(record) + "\n")
            status, content_type, reply = args.status, "text/plain", args.body.encode()
            route = read_routes(args.routes, lock).get(self.path.split("?")[0])
            if route is not None:
                status = route.get("status", 200)
                content_type = route.get("content_type", content_type)
                reply = base64.b64decode(route.get("body", ""))
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        do_GET = do_POST = do_PUT = _handle

        def log_message(self, fmt, *a):
            sys.stderr.write("https_stub: " + (fmt % a) + "\n")

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body", default="ok")
    parser.add_argument("--routes", default="")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args, threading.Lock()))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
