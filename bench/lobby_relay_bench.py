#!/usr/bin/env python3
"""Lobby relay speed: lines per second from a lobby server to the driver's event output, and
the round trip of one line (server line -> event -> lobby_send -> server), each beside the
same figures for socat relaying the same lines between the server and standard I/O.

    python3 bench/lobby_relay_bench.py [build/tools/qv-dispatch] [--lines N] [--trips N]
                                       [--runs N]

The two relays take turns in every run, so a slow spell of the machine weighs on both alike;
each figure is the best of --runs runs (the round trip of one run is its median).
Aim: within 1.5 x of socat on both figures.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "launcher",
                                "tests"))
from fake_lobby import FakeLobby, driver_env  # noqa: E402

LINE = b'{"type":"chat","from":12345,"text":"glhf, see you on the map vote"}\n'


class Relay:
    """A process relaying between the server and its standard I/O, read without buffering."""

    def __init__(self, argv, env=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, bufsize=0)
        self.fd = self.proc.stdout.fileno()
        self.pending = b""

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

    def count_lines(self, n):
        """Reads until `n` lines have arrived (whole chunks at a time)."""
        seen = self.pending.count(b"\n")
        self.pending = b""
        while seen < n:
            chunk = os.read(self.fd, 1 << 20)
            if not chunk:
                raise EOFError("relay ended")
            seen += chunk.count(b"\n")

    def write(self, data):
        self.proc.stdin.write(data)

    def close(self):
        self.proc.kill()
        self.proc.wait()


class Driver(Relay):
    def __init__(self, binary, lobby, home):
        super().__init__([binary], env=driver_env(home))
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
        super().__init__(["socat", "-b", "65536", "-", "TCP:" + lobby.address + ",nodelay"])
        self.peer = lobby.accept()


def throughput(relay, lines):
    payload = LINE * lines
    start = time.perf_counter()
    sender = threading.Thread(target=relay.peer.send, args=(payload,))
    sender.start()
    relay.count_lines(lines)
    elapsed = time.perf_counter() - start
    sender.join()
    return lines / elapsed


def round_trips(relay, trips, send_back):
    times = []
    for i in range(trips):
        start = time.perf_counter()
        relay.peer.send(b'{"type":"ping","n":%d}\n' % i)
        relay.read_server_line()
        send_back(i)
        relay.peer.recv_line()
        times.append(time.perf_counter() - start)
    relay.settle()
    return statistics.median(times) * 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default="build/tools/qv-dispatch")
    parser.add_argument("--lines", type=int, default=200000)
    parser.add_argument("--trips", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as home, FakeLobby() as lobby:
        driver = Driver(args.binary, lobby, home)
        socat = Socat(lobby)
        relays = {
            "qv-dispatch": (driver, lambda i: driver.request(
                "lobby_send", {"message": {"type": "pong", "n": i}})),
            "socat": (socat, lambda i: socat.write(b'{"n":%d,"type":"pong"}\n' % i)),
        }
        rates = {name: [] for name in relays}
        trips = {name: [] for name in relays}
        try:
            for _ in range(args.runs):
                for name, (relay, send_back) in relays.items():
                    rates[name].append(throughput(relay, args.lines))
                    trips[name].append(round_trips(relay, args.trips, send_back))
        finally:
            driver.close()
            socat.close()

    print(f"{'relay':<12} {'lines/s (server -> output)':>28} {'round trip (median us)':>24}")
    for name in relays:
        print(f"{name:<12} {max(rates[name]):>28,.0f} {min(trips[name]):>24.1f}")
    ours, ref = "qv-dispatch", "socat"
    print(f"socat / ours, lines per second: {max(rates[ref]) / max(rates[ours]):.2f} x"
          "   (aim <= 1.5)")
    print(f"ours / socat, round trip:       {min(trips[ours]) / min(trips[ref]):.2f} x"
          "   (aim <= 1.5)")


if __name__ == "__main__":
    main()
