#!/usr/bin/env python3
"""Local HTTP and HTTPS server for the update tests.

Listens on 127.0.0.1 only, on free ports written to <dir>/ports.json:
  http             plain HTTP
  https            TLS with a certificate for localhost from the test CA
  https_untrusted  TLS with a certificate from a CA nobody trusts
  closed           a port that was free and is left closed
  http_ipv6        plain HTTP on ::1 (0 where the machine has no IPv6 loopback)

Every path starts with a tag chosen by the test: /<tag>/<route>/...
  /<tag>/status/<code>[?size=N]   that status with N bytes of body (204: none)
  /<tag>/redirect/<n>/<rest>      302 to /<tag>/redirect/<n-1>/<rest>; n=0 serves /<tag>/<rest>
  /<tag>/bytes/<n>                n bytes of a fixed pattern, with Content-Length
  /<tag>/file/<name>              a file of <dir>
  /<tag>/cut                      announces 100000 bytes, sends 10, closes
  /<tag>/late/<ms>                the head after <ms> milliseconds, then 16 bytes
  /<tag>/proxied                  (as a proxy target) 200 "via proxy"
  /_log/<tag>                     the requests with that tag so far, as JSON
"""
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs

FIXTURES = sys.argv[1]
LOG = []
LOG_LOCK = threading.Lock()
PATTERN = bytes(range(256)) * 4096  # 1 MiB


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if code != 204 and code != 304:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and code != 204:
            self.wfile.write(body)

    def do_GET(self):
        parts = urlsplit(self.path)
        segments = parts.path.lstrip("/").split("/")
        if segments[0] == "_log":
            tag = segments[1] if len(segments) > 1 else ""
            with LOG_LOCK:
                entries = [e for e in LOG if e["tag"] == tag]
            return self.send_body(200, json.dumps(entries).encode(), [("Content-Type", "application/json")])

        tag = segments[0]
        route = segments[1] if len(segments) > 1 else ""
        with LOG_LOCK:
            LOG.append({
                "tag": tag,
                "target": self.path,
                "port": self.server.server_address[1],
                "headers": [[k, v] for k, v in self.headers.items()],
            })
        query = parse_qs(parts.query)
        if parts.scheme:  # an absolute target: we are asked as a proxy
            return self.send_body(200, b"via proxy " + self.path.encode())
        if route == "status":
            code = int(segments[2])
            size = int(query.get("size", ["16"])[0])
            return self.send_body(code, PATTERN[:size])
        if route == "redirect":
            count = int(segments[2])
            rest = "/".join(segments[3:])
            target = f"/{tag}/redirect/{count - 1}/{rest}" if count > 1 else f"/{tag}/{rest}"
            if parts.query:
                target += "?" + parts.query
            return self.send_body(302, b"", [("Location", target)])
        if route == "bytes":
            return self.send_bytes(int(segments[2]))
        if route == "file":
            with open(os.path.join(FIXTURES, segments[2]), "rb") as f:
                return self.send_body(200, f.read())
        if route == "late":
            time.sleep(int(segments[2]) / 1000)
            return self.send_body(200, PATTERN[:16])
        if route == "cut":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(PATTERN[:10])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        return self.send_body(404, b"no such route")

    def send_bytes(self, total):
        self.send_response(200)
        self.send_header("Content-Length", str(total))
        self.end_headers()
        sent = 0
        while sent < total:
            chunk = PATTERN[: min(len(PATTERN), total - sent)]
            self.wfile.write(chunk)
            sent += len(chunk)


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def tls_server(cert, key):
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(FIXTURES, cert), os.path.join(FIXTURES, key))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


class IPv6Server(ThreadingHTTPServer):
    address_family = socket.AF_INET6


def ipv6_server():
    try:
        return IPv6Server(("::1", 0), Handler)
    except OSError:
        return None


def main():
    ThreadingHTTPServer.daemon_threads = True
    plain = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain6 = ipv6_server()
    trusted = tls_server("server.pem", "server.key")
    untrusted = tls_server("untrusted-server.pem", "untrusted-server.key")
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    closed = probe.getsockname()[1]
    probe.close()
    for s in (plain, trusted, untrusted, plain6):
        if s:
            serve(s)
    ports = {
        "http": plain.server_address[1],
        "https": trusted.server_address[1],
        "https_untrusted": untrusted.server_address[1],
        "closed": closed,
        "http_ipv6": plain6.server_address[1] if plain6 else 0,
    }
    tmp = os.path.join(FIXTURES, "ports.json.tmp")
    with open(tmp, "w") as f:
        json.dump(ports, f)
    os.replace(tmp, os.path.join(FIXTURES, "ports.json"))
    threading.Event().wait()


if __name__ == "__main__":
    main()
