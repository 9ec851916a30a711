"""Drives build/tools/qv-dispatch for integration tests: one request per line in, replies and
events out (see the driver's header comment)."""

import json
import os
import queue
import subprocess
import tempfile
import threading


class Driver:
    def __init__(self, binary, env=None, options=(), home=None):
        """Starts the driver. `env` adds to (or, with None values, removes from) the
        environment; LOCALAPPDATA defaults to a fresh temporary folder (`self.home`)."""
        self._tmp = None
        if home is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="qv-driver-")
            home = self._tmp.name
        self.home = home
        full_env = dict(os.environ)
        full_env["LOCALAPPDATA"] = home
        for key, value in (env or {}).items():
            if value is None:
                full_env.pop(key, None)
            else:
                full_env[key] = value
        self.proc = subprocess.Popen(
            [binary, *options],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=full_env,
            text=True,
            encoding="utf-8",
        )
        self._next_id = 1
        self._lines = queue.Queue()
        self.replies = {}
        self.events = []
        self.order = []  # ids in the order their replies arrived
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.proc.stdout:
            self._lines.put(line)
        self._lines.put(None)

    def _take(self, timeout):
        line = self._lines.get(timeout=timeout)
        if line is None:
            raise EOFError("the driver closed its output")
        message = json.loads(line)
        if "event" in message:
            self.events.append((message["event"], message["payload"]))
        else:
            self.replies[message["id"]] = message
            self.order.append(message["id"])
        return message

    def send(self, cmd, args=None, raw_args=False):
        """Sends one request and returns its id without waiting."""
        rid = self._next_id
        self._next_id += 1
        request = {"id": rid, "cmd": cmd}
        if args is not None or not raw_args:
            request["args"] = {} if args is None else args
        self.proc.stdin.write(json.dumps(request, ensure_ascii=False) + "\n")
        self.proc.stdin.flush()
        return rid

    def reply(self, rid, timeout=30):
        """Waits for the reply to `rid`: {"id", "ok"} or {"id", "err"}."""
        while rid not in self.replies:
            self._take(timeout)
        return self.replies[rid]

    def call(self, cmd, args=None, timeout=30):
        return self.reply(self.send(cmd, args), timeout)

    def wait_event(self, name, count=1, timeout=30):
        """Waits until `count` events of that name have arrived; returns their payloads."""
        while sum(1 for e, _ in self.events if e == name) < count:
            self._take(timeout)
        return [p for e, p in self.events if e == name]

    def finish(self, timeout=60):
        """Closes the input, collects the remaining output and returns the exit code."""
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        code = self.proc.wait(timeout=timeout)
        while True:
            try:
                self._take(timeout=5)
            except (EOFError, queue.Empty):
                break
        self.stderr = self.proc.stderr.read()
        return code

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self._tmp:
            self._tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
