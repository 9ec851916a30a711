#!/usr/bin/env python3
"""Lobby relay speed: lines per second from a lobby server to the driver's event output, and
the round trip of one line (server line -> event -> lobby_send -> server), each beside the
same figures for socat relaying the same lines between the server and standard I/O.

    python3 bench/lobby_relay_bench.py --build DIR [--lines N] [--trips N] [--pairs N]

The driver (DIR/tools/qv-dispatch) and socat take turns, pair after pair (bench/pairs.py);
the report gives the min and median of the per-pair ratios. Aim: within 1.5 x of socat on
both figures. The bench's own reader must not be what limits the figures: its ceiling, the
rate at which it takes in the same output from a producer that costs next to nothing (dd of
a file), is printed first. Runs are a few tenths of a second each and pairs many, since the
machine is shared.
"""

import argparse
import fcntl
import json
import os
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing",
                                "python"))
import pairs  # noqa: E402
from fake_lobby import FakeLobby, driver_env  # noqa: E402

LINE = b'{"type":"chat","from":12345,"text":"glhf, see you on the map vote"}\n'
# The same line as the driver writes it: one event.
EVENT = (b'{"event":"lobby:message","payload":'
         b'"{\\"type\\":\\"chat\\",\\"from\\":12345,\\"text\\":\\"glhf, see you on the map vote\\"}"}\n')
GOAL = 1.5


class Relay:
    """A process relaying between the server and its standard I/O, read without buffering."""

    def __init__(self, argv, line, env=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, bufsize=0)
        self.fd = self.proc.stdout.fileno()
        # A large pipe and one buffer read into again and again: counting lines costs the
        # bench no allocation per read, however small the relay's writes.
        fcntl.fcntl(self.fd, fcntl.F_SETPIPE_SZ, 1 << 20)
        self.buffer = bytearray(1 << 20)
        self.pending = b""
        self.line = line  # the form in which the relay writes a line of `Burst`

    def read_line(self):
        while b"\n" not in self.pending:
            chunk = os.read(self.fd, 1 << 16)
            if not chunk:
                raise EOFError("relay ended")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line

    def read_server_line(self):
        """The next line that carries a line of the server's."""
        return self.read_line()

    def settle(self):
        """Takes what is still on its way to the output after a round trip."""

    def read_lines(self, n):
        """Reads until `n` lines of a burst have arrived, whole chunks at a time. Every such
        line is `self.line`, so the bytes are counted, not the line feeds: the reader's cost
        per byte is the read alone. The end of the output is checked against the line."""
        line = self.line
        expected = len(line) * n
        seen = len(self.pending)
        self.pending = b""
        buffer = self.buffer
        while seen < expected:
            size = os.readv(self.fd, [buffer])
            if not size:
                raise EOFError("relay ended")
            seen += size
        if seen != expected or not buffer[:size].endswith(line[-size:]):
            raise RuntimeError(f"{seen} bytes out, not {n} lines of {line!r}")

    def write(self, data):
        self.proc.stdin.write(data)

    def close(self):
        self.proc.kill()
        self.proc.wait()


class Driver(Relay):
    def __init__(self, binary, lobby, home):
        super().__init__([binary], EVENT, env=driver_env(home))
        self.next_id = 1
        self.request("lobby_connect", {"address": lobby.address})
        self.peer = lobby.accept()
        self.peer.recv_line()  # the hello
        self.read_line()  # the connect reply

    def read_server_line(self):
        while not (line := self.read_line()).startswith(b'{"event"'):
            pass  # the reply to an earlier lobby_send
        return line

    def settle(self):
        last = b'{"id":%d,' % (self.next_id - 1)
        while not self.read_line().startswith(last):
            pass

    def request(self, cmd, args):
        self.write((json.dumps({"id": self.next_id, "cmd": cmd, "args": args}) + "\n").encode())
        self.next_id += 1


class Socat(Relay):
    def __init__(self, lobby):
        super().__init__(["socat", "-b", "65536", "-", "TCP:" + lobby.address + ",nodelay"],
                         LINE)
        self.peer = lobby.accept()


class Burst:
    """The server's side of the throughput runs: `lines` lines, sent with sendfile from a file
    of `FILE_LINES` of them, so that the kernel copies them while the bench's reader thread
    goes on reading."""

    FILE_LINES = 100_000

    def __init__(self, lines):
        self.repeats = max(1, round(lines / self.FILE_LINES))
        self.lines = self.FILE_LINES * self.repeats
        self.file = tempfile.TemporaryFile()
        self.file.write(LINE * self.FILE_LINES)
        self.file.flush()
        self.size = len(LINE) * self.FILE_LINES

    def send(self, peer):
        sock = peer.conn
        sock.settimeout(None)
        for _ in range(self.repeats):
            sent = 0
            while sent < self.size:
                sent += os.sendfile(sock.fileno(), self.file.fileno(), sent, self.size - sent)

    def through(self, relay):
        """Sends the lines to `relay`; returns when all have come out."""
        sender = threading.Thread(target=self.send, args=(relay.peer,))
        sender.start()
        relay.read_lines(self.lines)
        sender.join()


def round_trips(relay, trips, send_back):
    for i in range(trips):
        relay.peer.send(b'{"type":"ping","n":%d}\n' % i)
        relay.read_server_line()
        send_back(i)
        relay.peer.recv_line()
    relay.settle()


def reader_ceiling(line, lines=1_000_000, runs=3):
    """Lines per second the reader takes in when dd writes them from a file in 64 KiB pieces,
    the size in which socat (-b 65536) writes a burst and about the size of the driver's
    writes."""
    with tempfile.NamedTemporaryFile() as f:
        f.write(line * lines)
        f.flush()
        best = 0.0
        for _ in range(runs):
            relay = Relay(["dd", "if=" + f.name, "bs=64k", "status=none"], line)
            seconds = pairs.timed(lambda: relay.read_lines(lines))
            relay.close()
            best = max(best, lines / seconds)
        return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build", help="the cmake build folder")
    # Runs of a few tenths of a second each, many pairs: the machine is shared, and a short
    # run or a few pairs make a busy moment of someone else's the figure.
    parser.add_argument("--lines", type=int, default=3_000_000)
    parser.add_argument("--trips", type=int, default=2000)
    parser.add_argument("--pairs", type=int, default=11)
    args = parser.parse_args()
    binary = os.path.join(args.build, "tools", "qv-dispatch")

    print(pairs.machine_line())
    print(f"bench reader's ceiling (dd of the same output in 64 KiB writes): driver's lines "
          f"{reader_ceiling(EVENT):,.0f}/s, socat's lines {reader_ceiling(LINE):,.0f}/s")

    with tempfile.TemporaryDirectory() as home, FakeLobby() as lobby:
        driver = Driver(binary, lobby, home)
        socat = Socat(lobby)
        burst = Burst(args.lines)
        try:
            ours_s, theirs_s = pairs.paired(lambda: burst.through(driver),
                                            lambda: burst.through(socat), args.pairs)
            ours_rt, theirs_rt = pairs.paired(
                lambda: round_trips(driver, args.trips, lambda i: driver.request(
                    "lobby_send", {"message": {"type": "pong", "n": i}})),
                lambda: round_trips(socat, args.trips,
                                    lambda i: socat.write(b'{"n":%d,"type":"pong"}\n' % i)),
                args.pairs)
        finally:
            driver.close()
            socat.close()

    rate = lambda seconds: [burst.lines / s for s in seconds]  # noqa: E731
    per_trip = lambda seconds: [s / args.trips * 1e6 for s in seconds]  # noqa: E731
    print(pairs.report_line("lines/s, server -> output", rate(ours_s), rate(theirs_s), GOAL,
                            unit="/s", higher_is_better=True))
    print(pairs.report_line("round trip", per_trip(ours_rt), per_trip(theirs_rt), GOAL,
                            unit="us"))
    print(pairs.machine_line())


if __name__ == "__main__":
    main()
