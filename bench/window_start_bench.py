#!/usr/bin/env python3
"""The window's start: first text on screen and the memory of all its processes, the launcher
against a bare GTK + WebKitGTK shell showing a minimal page (build/bench/qv-bare-shell), both
on one Xvfb display (the bench starts itself under xvfb-run).

    python3 bench/window_start_bench.py --build DIR [--pairs N] [--settle S]

First text on screen: from the start of the process to the first frame of its window that
holds at least MIN_TEXT_PIXELS pixels of exactly the page's text colour #e8e9ee (full-coverage
glyph pixels; the bare shell's page draws its one line in that colour on the launcher's
background). The window is read over and over from the X server (qv-window-bench-probe paint).
Memory: the distinct physical pages resident in the program and every process it started (the
web and network processes), by page frame number, a page shared between them counted once,
read SETTLE seconds after the first text (qv-window-bench-probe pages; needs root).
Both sides run in turns with the same home, cache and settings folders, after one untimed run
of each to fill the caches a player's machine has after the first start.
Goals: first text <= 1.05 x the bare shell's, memory <= 0.9 x.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from pairs import machine_line, paired_values, report_line  # noqa: E402

TEXT_COLOUR = "e8e9ee"
MIN_TEXT_PIXELS = 200
PAINT_TIMEOUT_MS = 60000
BARE_TITLE = "Bare Shell"
LAUNCHER_TITLE = "Quorvale Launcher"
PAGE = 4096


def under_xvfb():
    """Runs this script again inside a fresh Xvfb display and returns its exit code."""
    env = dict(os.environ, QV_WINDOW_BENCH_XVFB="1")
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp",
           sys.executable, os.path.abspath(__file__), *sys.argv[1:]]
    return subprocess.call(cmd, env=env)


def descendants(pid):
    """The process and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


class Side:
    def __init__(self, name, argv, title, probe, env, settle):
        self.name, self.argv, self.title = name, argv, title
        self.probe, self.env, self.settle = probe, env, settle

    def run(self):
        """One start: returns (seconds to first text, distinct resident pages)."""
        start = time.monotonic()
        proc = subprocess.Popen(self.argv, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            painted = subprocess.run(
                [self.probe, "paint", self.title, TEXT_COLOUR, str(MIN_TEXT_PIXELS),
                 str(PAINT_TIMEOUT_MS)], capture_output=True, text=True)
            if painted.returncode != 0:
                raise RuntimeError(f"{self.name}: {painted.stderr.strip()}")
            first_text = float(painted.stdout) - start
            time.sleep(self.settle)
            pids = descendants(proc.pid)
            counted = subprocess.run([self.probe, "pages", *map(str, pids)], capture_output=True,
                                     text=True)
            if counted.returncode != 0:
                raise RuntimeError(f"{self.name}: {counted.stderr.strip()}")
            return first_text, int(counted.stdout)
        finally:
            self.stop(proc)

    @staticmethod
    def stop(proc):
        pids = descendants(proc.pid)
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        deadline = time.monotonic() + 10
        for pid in pids[1:]:  # the web processes end with their program; wait for them
            while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
                time.sleep(0.02)
            if os.path.exists(f"/proc/{pid}"):
                os.kill(pid, signal.SIGKILL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds between the first text and the memory reading")
    opts = parser.parse_args()
    if not os.environ.get("QV_WINDOW_BENCH_XVFB"):
        return under_xvfb()

    build = os.path.abspath(opts.build)
    probe = os.path.join(build, "bench", "qv-window-bench-probe")
    home = tempfile.mkdtemp(prefix="qv-window-bench-")
    try:
        env = dict(os.environ, HOME=home, LOCALAPPDATA=os.path.join(home, "local"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   # The page checks for updates at start: refused at once, on this machine.
                   HTTP_PROXY="http://127.0.0.1:9", HTTPS_PROXY="http://127.0.0.1:9",
                   ALL_PROXY="http://127.0.0.1:9", NO_PROXY="")
        ours = Side("launcher", [os.path.join(build, "app", "quorvale-launcher")],
                    LAUNCHER_TITLE, probe, env, opts.settle)
        bare = Side("bare shell", [os.path.join(build, "bench", "qv-bare-shell"), BARE_TITLE],
                    BARE_TITLE, probe, env, opts.settle)
        ours.run()
        bare.run()
        ours_runs, bare_runs = paired_values(ours.run, bare.run, opts.pairs)

        print(machine_line())
        print(report_line("first text on screen", [r[0] for r in ours_runs],
                          [r[0] for r in bare_runs], goal=1.05))
        mib = PAGE / (1 << 20)
        print(report_line("distinct resident memory", [r[1] * mib for r in ours_runs],
                          [r[1] * mib for r in bare_runs], goal=0.90, unit="MiB"))
        print(machine_line())
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
