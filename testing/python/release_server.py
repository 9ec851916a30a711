"""A local stand-in for the release server (and any other web server a test needs), on
127.0.0.1 on a port the system assigns, plain or with TLS from a test certificate authority.

    with ReleaseServer() as server:
        server.route("/installer/latest.json", body=b"{...}")
        server.redirect_chain("/r", 10, "/installer/latest.json")
        ... server.url ... server.requests ...
"""
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


class Route:
    def __init__(self, status=200, body=b"", headers=None, delay=0.0, truncate=None, gate=None):
        self.status = status
        self.gate = gate  # a threading.Event the answer waits for
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.headers = headers or {}
        self.delay = delay
        self.truncate = truncate  # send only this many bytes of the body, then close


class Request:
    def __init__(self, target, headers):
        self.target = target  # as sent: a path, or an absolute address through a proxy
        split = urllib.parse.urlsplit(target)
        self.path = split.path
        self.query = split.query
        self.headers = headers  # list of (name, value) in the order received

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server.owner
        request = Request(self.path, list(self.headers.items()))
        with server.lock:
            server.requests.append(request)
            route = server.routes.get(request.path)
        if route is None:
            route = Route(404, b"not here")
        if route.delay:
            time.sleep(route.delay)
        if route.gate is not None:
            route.gate.wait()
        self.send_response(route.status)
        for k, v in route.headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(route.body)))
        self.end_headers()
        body = route.body if route.truncate is None else route.body[:route.truncate]
        try:
            self.wfile.write(body)
            self.wfile.flush()
        except OSError:
            pass
        if route.truncate is not None:
            self.close_connection = True


class _Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that went away mid-request (a launcher killed by a test) is no error of
        # the server's; anything else is reported as usual.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class ReleaseServer:
    def __init__(self, tls=None):
        """tls: (certificate file, key file) to serve https."""
        self.routes = {}
        self.requests = []
        self.lock = threading.Lock()
        self._httpd = _Server(("127.0.0.1", 0), _Handler)
        self._httpd.daemon_threads = True
        self._httpd.owner = self
        scheme = "http"
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
            scheme = "https"
        self.port = self._httpd.server_address[1]
        self.url = f"{scheme}://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)

    def route(self, path, body=b"", status=200, headers=None, delay=0.0, truncate=None,
              gate=None):
        with self.lock:
            self.routes[path] = Route(status, body, headers, delay, truncate, gate)

    def redirect_chain(self, start, hops, final, status=302):
        """`start` answers with a redirect, then `start`-1 ... `start`-(hops-1), then `final`."""
        names = [start] + [f"{start}-{i}" for i in range(1, hops)]
        for i, name in enumerate(names):
            target = names[i + 1] if i + 1 < len(names) else final
            self.route(name, status=status, headers={"Location": target})

    def requests_to(self, path):
        with self.lock:
            return [r for r in self.requests if r.path == path]

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


def refused_url(scheme="http"):
    """An address on 127.0.0.1 where nothing listens."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return f"{scheme}://127.0.0.1:{port}"


def make_test_ca(folder):
    """A certificate authority and a server certificate for 127.0.0.1 signed by it, made with
    openssl. Returns (CA certificate file, server certificate file, server key file)."""
    def run(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "2", "-subj", "/CN=Quorvale Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    return (os.path.join(folder, "ca.pem"), os.path.join(folder, "server.pem"),
            os.path.join(folder, "server.key"))
