#!/usr/bin/env python3
"""Local HTTP and HTTPS server for the update tests.

Listens on 127.0.0.1 only, on free ports written to <dir>/ports.json:
  http             plain HTTP
  https            TLS with a certificate for localhost from the test CA
  https_untrusted  TLS with a certificate from a CA nobody trusts
  closed           a port that was free and is left closed
  http_ipv6        plain HTTP on ::1 (0 where the machine has no IPv6 loopback)
  proxy            a recording HTTP proxy (absolute targets and CONNECT)
  proxy_auth       the same, asking for Basic credentials (PROXY_USER, PROXY_PASSWORD)

The proxies reach hosts under .invalid (proxied.invalid) as 127.0.0.1: names
that only a proxy can reach. The TLS certificate names proxied.invalid too.

Every path starts with a tag chosen by the test: /<tag>/<route>/...
  /<tag>/status/<code>[?size=N]   that status with N bytes of body (204: none)
  /<tag>/redirect/<n>/<rest>      302 to /<tag>/redirect/<n-1>/<rest>; n=0 serves /<tag>/<rest>
  /<tag>/location/<code>[?to=X]   that status with Location X (percent-decoded,
                                  sent as its bytes); without "to", no Location
  /<tag>/bytes/<n>                n bytes of a fixed pattern, with Content-Length
  /<tag>/file/<name>[?delay=ms]   a file of <dir>, after <ms> milliseconds
  /<tag>/cut                      announces 100000 bytes, sends 10, closes
  /<tag>/late/<ms>                the head after <ms> milliseconds, then 16 bytes
  /<tag>/proxied                  (as a proxy target) 200 "via proxy"
  /_log/<tag>                     the requests with that tag so far, as JSON;
                                  "via" names the proxy that brought one, or null
  /_proxylog/<tag>                what the proxies were asked for with that tag:
                                  [{proxy, target, proxy_authorization}]
"""
import base64
import http.client
import select
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs, unquote_to_bytes

FIXTURES = sys.argv[1]
LOG = []
PROXY_LOG = []
LOG_LOCK = threading.Lock()
PATTERN = bytes(range(256)) * 4096  # 1 MiB
PROXY_USER = "corvindle user"
PROXY_PASSWORD = "p@ss:w\u00f6rd"
# The proxies' open connections to a server, by (local port, server port):
# a request that arrives on one of them came through that proxy. (A local
# port alone is not unique: connections to two servers may share it.)
UPSTREAM = {}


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
        if segments[0] in ("_log", "_proxylog"):
            tag = segments[1] if len(segments) > 1 else ""
            with LOG_LOCK:
                log = LOG if segments[0] == "_log" else PROXY_LOG
                entries = [e for e in log if e["tag"] == tag]
            return self.send_body(200, json.dumps(entries).encode(), [("Content-Type", "application/json")])

        tag = segments[0]
        route = segments[1] if len(segments) > 1 else ""
        with LOG_LOCK:
            LOG.append({
                "tag": tag,
                "target": self.path,
                "port": self.server.server_address[1],
                "headers": [[k, v] for k, v in self.headers.items()],
                "via": UPSTREAM.get((self.client_address[1], self.server.server_address[1])),
            })
        query = parse_qs(parts.query)
        # An absolute target on the plain server: it is asked as a proxy.
        # Through a tunnel (TLS) Wine's WinHTTP sends the absolute form too.
        if parts.scheme and not getattr(self.server, "tls", False):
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
        if route == "location":
            headers = []
            if "to" in query:
                # Latin-1 maps each byte to one character: the header goes
                # out as the bytes given.
                to = unquote_to_bytes(parts.query.split("to=", 1)[1]).decode("latin-1")
                headers.append(("Location", to))
            return self.send_body(int(segments[2]), b"", headers)
        if route == "bytes":
            return self.send_bytes(int(segments[2]))
        if route == "file":
            time.sleep(int(query.get("delay", ["0"])[0]) / 1000)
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


def reachable(host):
    """Where a proxy finds a host: .invalid names and localhost are here."""
    host = host.strip("[]")
    if host == "localhost" or host.endswith(".invalid"):
        return "127.0.0.1"
    return host


class ProxyHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    name = "proxy"
    credentials = None  # "user:password" that proxy_auth asks for

    def log_message(self, *args):
        pass

    def allowed(self, tag):
        given = self.headers.get("Proxy-Authorization")
        with LOG_LOCK:
            PROXY_LOG.append({"tag": tag, "proxy": self.name, "method": self.command, "target": self.path,
                              "proxy_authorization": given})
        if self.credentials is None:
            return True
        expected = "Basic " + base64.b64encode(self.credentials.encode()).decode()
        if given == expected:
            return True
        self.send_response(407)
        self.send_header("Proxy-Authenticate", 'Basic realm="corvindle-test"')
        self.send_header("Content-Length", "0")
        self.end_headers()
        return False

    def do_GET(self):
        parts = urlsplit(self.path)
        segments = parts.path.lstrip("/").split("/")
        if not self.allowed(segments[0]):
            return
        if not parts.hostname:
            self.send_response(400)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        upstream = http.client.HTTPConnection(reachable(parts.hostname), parts.port or 80)
        try:
            upstream.connect()
        except OSError:
            self.send_response(502)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        local = upstream.sock.getsockname()[1], upstream.sock.getpeername()[1]
        with LOG_LOCK:
            UPSTREAM[local] = self.name
        try:
            target = parts.path + ("?" + parts.query if parts.query else "")
            upstream.putrequest("GET", target, skip_host=True, skip_accept_encoding=True)
            for name, value in self.headers.items():
                if name.lower() not in ("proxy-authorization", "proxy-connection", "connection"):
                    upstream.putheader(name, value)
            upstream.putheader("Connection", "close")
            upstream.endheaders()
            answer = upstream.getresponse()
            body = answer.read()
        finally:
            with LOG_LOCK:
                UPSTREAM.pop(local, None)
            upstream.close()
        self.send_response(answer.status, answer.reason)
        for name, value in answer.getheaders():
            if name.lower() not in ("connection", "keep-alive", "transfer-encoding", "content-length"):
                self.send_header(name, value)
        if answer.status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_CONNECT(self):
        if not self.allowed("_connect"):
            return
        host, _, port = self.path.rpartition(":")
        try:
            upstream = socket.create_connection((reachable(host), int(port)))
        except OSError:
            self.send_response(502)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        local = upstream.getsockname()[1], upstream.getpeername()[1]
        with LOG_LOCK:
            UPSTREAM[local] = self.name
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        try:
            ends = [self.connection, upstream]
            while True:
                ready, _, _ = select.select(ends, [], [], 30)
                if not ready:
                    break
                for end in ready:
                    data = end.recv(65536)
                    if not data:
                        return
                    (upstream if end is self.connection else self.connection).sendall(data)
        finally:
            with LOG_LOCK:
                UPSTREAM.pop(local, None)
            upstream.close()
            self.close_connection = True


class AuthProxyHandler(ProxyHandler):
    name = "proxy_auth"
    credentials = PROXY_USER + ":" + PROXY_PASSWORD


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def tls_server(cert, key):
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(FIXTURES, cert), os.path.join(FIXTURES, key))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.tls = True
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
    proxy = ThreadingHTTPServer(("127.0.0.1", 0), ProxyHandler)
    proxy_auth = ThreadingHTTPServer(("127.0.0.1", 0), AuthProxyHandler)
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    closed = probe.getsockname()[1]
    probe.close()
    for s in (plain, trusted, untrusted, plain6, proxy, proxy_auth):
        if s:
            serve(s)
    ports = {
        "http": plain.server_address[1],
        "https": trusted.server_address[1],
        "https_untrusted": untrusted.server_address[1],
        "closed": closed,
        "http_ipv6": plain6.server_address[1] if plain6 else 0,
        "proxy": proxy.server_address[1],
        "proxy_auth": proxy_auth.server_address[1],
    }
    tmp = os.path.join(FIXTURES, "ports.json.tmp")
    with open(tmp, "w") as f:
        json.dump(ports, f)
    os.replace(tmp, os.path.join(FIXTURES, "ports.json"))
    threading.Event().wait()


if __name__ == "__main__":
    main()
