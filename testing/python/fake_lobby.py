"""A lobby server of our own for tests and benchmarks: listens on 127.0.0.1 on a port the
system assigns and hands each accepted connection to the test as a `Peer`."""

import os
import select
import socket
import time

from feedtest import clean_environment


def driver_env(root):
    """The caller's environment for a driver kept inside `root`: its own data folder
    (root/local), a profile folder root/profile whose Documents/PPSSPP is the memory stick,
    PATH an empty folder so no console program answers, and none of the caller's proxy,
    OneDrive or program-folder variables."""
    env = clean_environment(LOCALAPPDATA=os.path.join(root, "local"),
                            USERPROFILE=os.path.join(root, "profile"),
                            PATH=os.path.join(root, "bin"))
    for name in ("LOCALAPPDATA", "USERPROFILE", "PATH"):
        os.makedirs(env[name], exist_ok=True)
    return env


def wait_events(driver, name, count=1, timeout=10):
    """Waits until the driver has written `count` events of `name`; returns their payloads."""
    deadline = time.monotonic() + timeout
    while True:
        payloads = [e["payload"] for e in driver.events(name)]
        if len(payloads) >= count:
            return payloads
        if time.monotonic() > deadline:
            raise TimeoutError(f"{len(payloads)} of {count} {name} events: {driver.events()!r}")
        time.sleep(0.005)


def first_to_close(peers, timeout=10):
    """The index of the first of `peers` whose other side ends the stream (data that arrives
    meanwhile is kept for each peer)."""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no connection ended")
        readable, _, _ = select.select([p.conn for p in peers], [], [], left)
        for i, peer in enumerate(peers):
            if peer.conn not in readable:
                continue
            try:
                chunk = peer.conn.recv(65536)
            except ConnectionResetError:
                return i
            if not chunk:
                return i
            peer.pending += chunk


class FakeLobby:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.address = "127.0.0.1:%d" % self.sock.getsockname()[1]
        self.port = self.sock.getsockname()[1]
        self.peers = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def accept(self, timeout=10):
        self.sock.settimeout(timeout)
        conn, _ = self.sock.accept()
        self.peers.append(Peer(conn))
        return self.peers[-1]

    def close(self):
        """Stops listening and closes every accepted connection."""
        for peer in self.peers:
            peer.close()
        self.sock.close()


class Peer:
    """One accepted connection. Segments go out at once (no Nagle delay)."""

    def __init__(self, conn):
        self.conn = conn
        self.conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""

    def send(self, data):
        self.conn.sendall(data)

    def send_segments(self, *pieces, gap=0.02):
        """Sends each piece on its own, pausing between them so they travel apart."""
        for i, piece in enumerate(pieces):
            if i:
                time.sleep(gap)
            self.conn.sendall(piece)

    def recv_line(self, timeout=10):
        """The next line without its line feed; None when the stream ends first."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no line within {timeout}s; have {self.pending[:200]!r}")
            self.conn.settimeout(left)
            chunk = self.conn.recv(65536)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line

    def recv_lines(self, count, timeout=10):
        return [self.recv_line(timeout) for _ in range(count)]

    def wait_closed(self, timeout=10):
        """True when the other side ends the stream within `timeout` (data before is kept)."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.conn.settimeout(left)
            try:
                chunk = self.conn.recv(65536)
            except socket.timeout:
                return False
            except ConnectionResetError:
                return True
            if not chunk:
                return True
            self.pending += chunk

    def close(self):
        self.conn.close()
