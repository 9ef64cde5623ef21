#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the updater tests, with a throwaway CA.

At start it makes a CA and a server certificate for 127.0.0.1 / localhost with openssl in
--dir (ca.pem is what a client trusts), then serves the routes of --dir/routes.json, read
again on every request:

    {"/latest.json": {"status": 200, "file": "manifest.json", "headers": [["X", "y"]]},
     "/none": {"status": 204},
     "/big": {"status": 200, "file": "big.bin", "length": false},      # no Content-Length
     "/broken": {"status": 200, "file": "big.bin", "break_after": 1000},  # closes mid-body
     "/stall": {"status": 200, "body": "abcdef", "stall_after": 3}}      # then waits

A route's body is "body" (text) or "file" (a name in --dir). Unknown paths get 404. Every
request is appended to --dir/requests.log as one JSON line (method, path, headers).

With --proxy it also runs a CONNECT proxy on 127.0.0.1 that logs each target to
--dir/proxy.log. It prints "READY <port> <proxy port or 0>" when it listens, and ends on
SIGTERM, or by itself after --lifetime seconds.
"""
import argparse
import http.server
import json
import os
import select
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

STALL_LIMIT = 30.0  # a stalled response gives up after this long, client or not


def make_certificates(directory):
    def run(*args):
        subprocess.run(["openssl", *args], cwd=directory, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Korvi Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(directory, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    directory = "."
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def routes(self):
        try:
            with open(os.path.join(self.directory, "routes.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with self.log_lock, open(os.path.join(self.directory, "requests.log"), "a") as f:
            f.write(json.dumps({"method": "GET", "path": self.path, "headers": list(self.headers.items())}) + "\n")
        route = self.routes().get(path)
        if route is None:
            self.reply(404, b"not found\n", True)
            return
        if "file" in route:
            with open(os.path.join(self.directory, route["file"]), "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode()
        status = route.get("status", 200)
        self.send_response(status, route.get("reason"))
        for name, value in route.get("headers", []):
            self.send_header(name, value)
        with_length = route.get("length", True) and status != 204
        if with_length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if status == 204:
            return
        if "break_after" in route:
            self.wfile.write(body[: route["break_after"]])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if "stall_after" in route:
            self.wfile.write(body[: route["stall_after"]])
            self.wfile.flush()
            deadline = time.monotonic() + STALL_LIMIT
            # Waits until the client goes away (or the limit), sending nothing more.
            while time.monotonic() < deadline:
                ready, _, _ = select.select([self.connection], [], [], 0.2)
                if ready and not self.connection.recv(1, socket.MSG_PEEK):
                    break
            self.close_connection = True
            return
        for start in range(0, len(body), 65536):
            self.wfile.write(body[start:start + 65536])

    def reply(self, status, body, with_length):
        self.send_response(status)
        if with_length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class TlsServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, context):
        self.context = context
        super().__init__(address, Handler)

    def handle_error(self, request, client_address):
        pass  # a client that refuses the certificate or hangs up is part of the tests

    def get_request(self):
        sock, addr = self.socket.accept()
        sock.settimeout(STALL_LIMIT)
        try:
            return self.context.wrap_socket(sock, server_side=True), addr
        except (ssl.SSLError, OSError):
            sock.close()
            raise


class ProxyHandler(socketserver.BaseRequestHandler):
    """CONNECT host:port -> a tunnel; only loopback targets are accepted."""
    directory = "."

    def handle(self):
        self.request.settimeout(STALL_LIMIT)
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 65536:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            head += chunk
        line = head.split(b"\r\n", 1)[0].decode("latin-1")
        with open(os.path.join(self.directory, "proxy.log"), "a") as f:
            f.write(line + "\n")
        parts = line.split()
        if len(parts) < 2 or parts[0] != "CONNECT":
            self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        host, _, port = parts[1].rpartition(":")
        if host not in ("127.0.0.1", "localhost", "[::1]"):
            self.request.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=STALL_LIMIT)
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        sockets = [self.request, upstream]
        try:
            while True:
                ready, _, _ = select.select(sockets, [], [], STALL_LIMIT)
                if not ready:
                    return
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is self.request else self.request).sendall(data)
        finally:
            upstream.close()


class ProxyServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--proxy", action="store_true")
    parser.add_argument("--lifetime", type=float, default=600.0)
    args = parser.parse_args()

    make_certificates(args.dir)
    if not os.path.exists(os.path.join(args.dir, "routes.json")):
        with open(os.path.join(args.dir, "routes.json"), "w") as f:
            f.write("{}")
    Handler.directory = args.dir
    ProxyHandler.directory = args.dir
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.dir, "server.pem"), os.path.join(args.dir, "server.key"))
    server = TlsServer(("127.0.0.1", args.port), context)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    proxy_port = 0
    if args.proxy:
        proxy = ProxyServer(("127.0.0.1", 0), ProxyHandler)
        proxy_port = proxy.server_address[1]
        threading.Thread(target=proxy.serve_forever, daemon=True).start()

    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    print("READY %d %d" % (server.server_address[1], proxy_port), flush=True)
    done.wait(args.lifetime)
    sys.exit(0)


if __name__ == "__main__":
    main()
