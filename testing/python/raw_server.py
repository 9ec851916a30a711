"""A web server on 127.0.0.1 that misbehaves on purpose: each path answers with a script of
raw bytes written straight to the socket (endless bodies, bodies that never end, replies that
are not HTTP at all), where http.server would insist on well-formed answers.

    with RawServer() as server:
        server.route("/doc", [b"HTTP/1.1 302 Found\\r\\nLocation: /b\\r\\n\\r\\n", ENDLESS])
        ... server.url + "/doc" ...

A script is a list of steps: bytes are sent as they are; Blanks(n) sends n blanks; a number
pauses that many seconds;
ENDLESS sends filler until the client goes away, the server stops or `ENDLESS_SECONDS` have
passed; ENDLESS_HEADERS does the same with header lines; HOLD keeps the connection open and
silent until the server stops. After the last step the connection is closed.
"""
import socket
import threading
import time

ENDLESS = object()
ENDLESS_HEADERS = object()
HOLD = object()
class Blanks:
    def __init__(self, count):
        self.count = count


ENDLESS_SECONDS = 120  # every sender stops by itself, even when the client never does


class RawServer:
    def __init__(self):
        self._routes = {}
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._clients = []
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(16)
        self.port = self._listener.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self.paths = []  # request paths in the order they arrived
        self._thread = threading.Thread(target=self._accept, daemon=True)

    def route(self, path, steps):
        with self._lock:
            self._routes[path] = list(steps)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        try:
            # Closing alone leaves the accepting thread asleep; a shutdown wakes it.
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        with self._lock:
            for c in self._clients:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        self._thread.join(10)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def _accept(self):
        while not self._stop.is_set():
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                self._clients.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                data = conn.recv(4096)
                if not data:
                    return
                head += data
            target = head.split(b" ", 2)[1].decode("latin-1") if b" " in head else ""
            path = target.split("?", 1)[0]
            with self._lock:
                self.paths.append(path)
                steps = self._routes.get(path, [b"HTTP/1.1 404 Not Found\r\n"
                                                b"Content-Length: 0\r\n\r\n"])
            for step in steps:
                if step is ENDLESS:
                    self._send_endless(conn, b"x" * (1 << 20))
                elif step is HOLD:
                    self._stop.wait()
                elif isinstance(step, Blanks):
                    chunk = b" " * (1 << 20)
                    for at in range(0, step.count, len(chunk)):
                        conn.sendall(chunk[:step.count - at])
                elif isinstance(step, (int, float)):
                    self._stop.wait(step)
                elif step is ENDLESS_HEADERS:
                    self._send_endless(conn, b"X-Filler: " + b"y" * 1000 + b"\r\n")
                else:
                    conn.sendall(step)
        except OSError:
            pass  # the client went away: that is how endless answers end
        finally:
            conn.close()

    def _send_endless(self, conn, unit):
        chunk = unit * max(1, (1 << 20) // len(unit))
        deadline = time.monotonic() + ENDLESS_SECONDS
        while time.monotonic() < deadline and not self._stop.is_set():
            conn.sendall(chunk)
