#!/usr/bin/env python3
"""A small HTTPS stand-in for the RetroAchievements service, for tests.

Listens on 127.0.0.1 at an ephemeral port, writes that port to --port-file
once it accepts connections, and logs every connection and request as JSON
lines to --log. Only the standard library is used.

POST /dorequest.php, form field r:
  login2    u and t checked against --user/--token, answered like the service;
            the user "Deep" gets a good answer with a field nested 100,000 deep
  redirect  302 to another host, with a body
  stall     accepts the request and never answers
  big       a body one byte over 8 MiB
  slowbody  headers, then one byte every half second, forever
GET /Badge/<name>.png: a small PNG; "big.png" is one byte over 256 KiB and
"stall.png" never answers.
"""
import argparse
import http.server
import json
import os
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib

STOP = threading.Event()


def tiny_png():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"\xff\x80\x00\xff" * 4 for _ in range(4))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.server.record({"event": "connect"})

    def record_request(self, body):
        self.server.record({
            "event": "request", "method": self.command, "path": self.path,
            "content_type": self.headers.get("Content-Type", ""),
            "user_agent": self.headers.get("User-Agent", ""),
            "body_length": len(body),
        })

    def reply(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def stall(self):
        STOP.wait()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.record_request(body)
        if self.path != "/dorequest.php":
            return self.reply(404, b'{"Success":false,"Error":"Not found"}')
        form = urllib.parse.parse_qs(body.decode("utf-8", "replace"))
        r = form.get("r", [""])[0]
        if r == "login2":
            user = form.get("u", [""])[0]
            token = form.get("t", [""])[0]
            if user == "Deep":
                levels = 100000
                answer = ('{"Success":true,"User":"Deep","Token":"deep-token","Extra":' + "[" * levels +
                          "]" * levels + "}")
                return self.reply(200, answer.encode())
            if user.lower() == self.server.user.lower() and token == self.server.token:
                answer = {"Success": True, "User": self.server.user, "Token": self.server.token,
                          "Score": 0, "SoftcoreScore": 0, "Messages": 0, "Permissions": 1,
                          "AccountType": "Registered"}
                return self.reply(200, json.dumps(answer).encode())
            answer = {"Success": False, "Status": 401, "Code": "invalid_credentials",
                      "Error": "Invalid User/Token combination."}
            return self.reply(401, json.dumps(answer).encode())
        if r == "redirect":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.2:1/elsewhere")
            self.send_header("Content-Length", "5")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"moved")
            return
        if r == "stall":
            return self.stall()
        if r == "big":
            return self.reply(200, b"x" * (8 * 1024 * 1024 + 1))
        if r == "slowbody":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.send_header("Connection", "close")
            self.end_headers()
            while not STOP.is_set():
                try:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                except OSError:
                    return
                STOP.wait(0.5)
            return
        return self.reply(200, b'{"Success":false,"Error":"Unknown request"}')

    def do_GET(self):
        self.record_request(b"")
        if self.path == "/Badge/big.png":
            return self.reply(200, b"\x89" * (256 * 1024 + 1), "image/png")
        if self.path == "/Badge/stall.png":
            return self.stall()
        if self.path.startswith("/Badge/") and self.path.endswith(".png"):
            return self.reply(200, tiny_png(), "image/png")
        return self.reply(404, b"not found", "text/plain")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, args):
        super().__init__(("127.0.0.1", 0), Handler)
        self.user = args.user
        self.token = args.token
        self.log_lock = threading.Lock()
        self.log_path = args.log

    def handle_error(self, request, client_address):
        # Clients that hang up on purpose (size and time limits) are expected.
        pass

    def record(self, entry):
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--user", default="Tester")
    parser.add_argument("--token", default="good-token")
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()

    server = Server(args)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    # However the test ends, the server does not outlive it by much.
    threading.Timer(args.lifetime, lambda: os._exit(3)).start()
    temp = args.port_file + ".part"
    with open(temp, "w", encoding="utf-8") as out:
        out.write(str(server.server_address[1]))
    os.replace(temp, args.port_file)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        STOP.set()


if __name__ == "__main__":
    sys.exit(main())
