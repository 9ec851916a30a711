#!/usr/bin/env python3
"""Lobby lines delivered to a listener in the real window: the test host (the program's own
start-up with a page script) connects to a lobby server of ours; the server sends a burst of
lines and the page's listener counts its "lobby:message" events. Beside it, as the page's own
ceiling, the same page delivers the same number of events with no native side: it calls the
bridge's `__QV__.emit` itself in a loop.

    python3 bench/window_lobby_bench.py --build DIR [--lines N] [--pairs N]

Runs itself under xvfb-run when there is no display. The two sides take turns, pair after
pair (bench/pairs.py). Goal: at least 200,000 lines a second to the listener (the median of
the runs); the page's own ceiling is printed beside it for information.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "testing", "python"))
import pairs  # noqa: E402
from fake_lobby import FakeLobby  # noqa: E402

LINE = '{"type":"chat","from":12345,"text":"glhf, see you on the map vote"}'
GOAL_LINES_PER_SECOND = 200_000

# The page's side: a listener that counts; on "bench" from the server it expects that many
# lines, on "local" it emits that many events itself; either way it reports back when the
# last one has reached the listener.
PAGE = """
window.addEventListener("load", async () => {
  const q = window.__QV__;
  let count = 0, target = -1;
  const done = () => q.invoke("lobby_send", { message: { type: "done", count } });
  q.listen("lobby:message", (line) => {
    if (++count === target) done();
    else if (target < 0) {
      const order = JSON.parse(line);
      count = 0;
      if (order.type === "bench") target = order.lines;
      else if (order.type === "local") {
        target = order.lines;
        for (let i = 0; i < order.lines; i++) q.emit("lobby:message", order.line);
      }
    }
    if (count === target) target = -1;
  });
  const connected = await q.invoke("lobby_connect", { address: "%s" }).catch((e) => e);
  if (connected !== null) document.title = "connect failed: " + connected;
});
"""


def under_xvfb():
    if os.environ.get("DISPLAY"):
        return None
    if not shutil.which("xvfb-run"):
        sys.exit("window_lobby_bench: needs a display or xvfb-run")
    argv = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp",
            sys.executable, os.path.abspath(__file__), *sys.argv[1:]]
    return subprocess.call(argv)


class Window:
    def __init__(self, build, lobby):
        self.home = tempfile.mkdtemp(prefix="qv-window-bench-")
        env = dict(os.environ, LOCALAPPDATA=os.path.join(self.home, "local"), HOME=self.home,
                   XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"),
                   HTTP_PROXY="http://127.0.0.1:9", HTTPS_PROXY="http://127.0.0.1:9",
                   ALL_PROXY="http://127.0.0.1:9", NO_PROXY="",
                   QV_TEST_PAGE_SCRIPT=PAGE % lobby.address)
        host = os.path.join(build, "app", "tests", "qv-launcher-test-host")
        self.proc = subprocess.Popen([host], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.peer = lobby.accept(timeout=120)
        self.peer.recv_line(timeout=60)  # the hello

    def order(self, message, payload=b""):
        """Sends the order line (and `payload`), returns when the page reports back."""
        self.peer.send(json.dumps(message).encode() + b"\n" + payload)
        report = json.loads(self.peer.recv_line(timeout=300))
        if report != {"type": "done", "count": message["lines"]}:
            raise RuntimeError(f"unexpected report {report}")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build", help="the cmake build folder")
    parser.add_argument("--lines", type=int, default=200_000)
    parser.add_argument("--pairs", type=int, default=7)
    args = parser.parse_args()
    if (code := under_xvfb()) is not None:
        sys.exit(code)

    print(pairs.machine_line())
    burst = (LINE + "\n").encode() * args.lines
    with FakeLobby() as lobby:
        window = Window(args.build, lobby)
        try:
            window.order({"type": "local", "lines": 1000, "line": LINE})  # warm up both paths
            window.order({"type": "bench", "lines": 1000}, (LINE + "\n").encode() * 1000)
            ours, ceiling = pairs.paired(
                lambda: window.order({"type": "bench", "lines": args.lines}, burst),
                lambda: window.order({"type": "local", "lines": args.lines, "line": LINE}),
                args.pairs)
        finally:
            window.close()

    rate = lambda seconds: [args.lines / s for s in seconds]  # noqa: E731
    ours_rate, page_rate = rate(ours), rate(ceiling)
    median = statistics.median(ours_rate)
    verdict = "ok" if median >= GOAL_LINES_PER_SECOND else "UNDER GOAL"
    print(f"lines/s to a listener in the window: median {median:,.0f}, min {min(ours_rate):,.0f}"
          f" (goal >= {GOAL_LINES_PER_SECOND:,}, n={len(ours_rate)})  {verdict}")
    # For information: how far the native side stays from the page's own ceiling.
    print(pairs.report_line("page alone (information)", ours_rate, page_rate, None, unit="/s",
                            higher_is_better=True))
    print(pairs.machine_line())


if __name__ == "__main__":
    main()
