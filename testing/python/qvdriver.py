"""Drives the headless command driver (build/tools/qv-dispatch) for integration tests.

    with Driver(exe, env=env) as d:
        assert d.ok("get_state") == {...}
        assert d.err("verify_iso") == "invalid args ..."

Requests get ids in order; replies (which may come out of order) and events are collected by
a reader thread. `raw(id)` gives a reply line exactly as the driver wrote it.
"""
import json
import os
import subprocess
import sys
import threading
import unittest

DRIVER = None  # set by main() from the command line


def environment(changes=None):
    """This process's environment with `changes` applied (a value of None removes the key)."""
    env = dict(os.environ)
    for key, value in (changes or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def main():
    """unittest.main() for a test script run as `python3 script.py <path to qv-dispatch>`."""
    global DRIVER
    DRIVER = os.path.abspath(sys.argv.pop(1))
    unittest.main()


class Driver:
    def __init__(self, exe, env=None, options=(), cwd=None, own_group=False):
        """own_group: the driver leads a process group of its own, which a test can kill
        whole (os.killpg(driver.proc.pid, ...)) with everything the driver started."""
        self.proc = subprocess.Popen(
            [exe, *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=env, cwd=cwd, start_new_session=own_group)
        self._next_id = 0
        self._replies = {}
        self._raw = {}
        self.reply_order = []  # request ids in the order their replies arrived
        self._events = []
        self._done = False
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            text = line.decode("utf-8").rstrip("\n")
            msg = json.loads(text)
            with self._cond:
                if "id" in msg:
                    self._replies[msg["id"]] = msg
                    self._raw[msg["id"]] = text
                    self.reply_order.append(msg["id"])
                else:
                    self._events.append(msg)
                self._cond.notify_all()
        with self._cond:
            self._done = True
            self._cond.notify_all()

    def send(self, cmd, args=None):
        """Sends one request and returns its id."""
        self._next_id += 1
        line = json.dumps({"id": self._next_id, "cmd": cmd,
                           "args": {} if args is None else args})
        self.proc.stdin.write(line.encode("utf-8") + b"\n")
        self.proc.stdin.flush()
        return self._next_id

    def send_raw(self, cmd, args_text):
        """Sends one request whose arguments are `args_text`, JSON written by the caller (for
        values the json module cannot write, such as very deep ones); returns its id."""
        self._next_id += 1
        line = '{"id": %d, "cmd": %s, "args": %s}' % (self._next_id, json.dumps(cmd), args_text)
        self.proc.stdin.write(line.encode("utf-8") + b"\n")
        self.proc.stdin.flush()
        return self._next_id

    def reply(self, request_id, timeout=60):
        """The reply to one request: {"id", "ok"} or {"id", "err"}."""
        with self._cond:
            if not self._cond.wait_for(
                    lambda: request_id in self._replies or self._done, timeout):
                raise TimeoutError(f"no reply to request {request_id}")
            if request_id not in self._replies:
                raise RuntimeError(f"driver ended without replying to {request_id}: "
                                   + self.proc.stderr.read().decode(errors="replace"))
            return self._replies[request_id]

    def has_reply(self, request_id):
        with self._cond:
            return request_id in self._replies

    def raw(self, request_id, timeout=60):
        self.reply(request_id, timeout)
        return self._raw[request_id]

    def call(self, cmd, args=None, timeout=60):
        return self.reply(self.send(cmd, args), timeout)

    def ok(self, cmd, args=None, timeout=60):
        """The success value of one call; fails the test on a failure reply."""
        r = self.call(cmd, args, timeout)
        assert "ok" in r, f"{cmd} failed: {r}"
        return r["ok"]

    def err(self, cmd, args=None, timeout=60):
        """The failure text of one call; fails the test on a success reply."""
        r = self.call(cmd, args, timeout)
        assert "err" in r, f"{cmd} did not fail: {r}"
        return r["err"]

    def wait_event(self, name, timeout=60):
        """The payload of the next event of that name not yet taken."""
        with self._cond:
            def find():
                return next((e for e in self._events if e["event"] == name), None)
            if not self._cond.wait_for(lambda: find() is not None or self._done, timeout):
                raise TimeoutError(f"no event {name}")
            event = find()
            if event is None:
                raise RuntimeError(f"driver ended without the event {name}")
            self._events.remove(event)
            return event["payload"]

    def events(self, name=None):
        with self._cond:
            return [e for e in self._events if name is None or e["event"] == name]

    def close(self, timeout=60):
        """Ends the input and returns the driver's exit code."""
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        code = self.proc.wait(timeout)
        self._reader.join(timeout)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            try:
                self.close(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if not stream.closed:
                stream.close()
        return False


def killed_past_file_size(exe, options, limit):
    """(exe, options) running the driver `exe` with `options` under a limit on the size of the
    files it writes: the system kills it (SIGXFSZ) the moment a write would make a file longer
    than `limit` bytes, a kill in the middle of that file's write."""
    return "/usr/bin/prlimit", [f"--fsize={limit}", "--core=0", "--", exe, *options]
