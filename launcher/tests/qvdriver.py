"""Drives build/tools/qv-dispatch for integration tests: start it with an environment and
options, send requests, read replies and events by id.

    with Driver(env={"USERPROFILE": home}) as d:
        value = d.ok("verify_iso", {"path": p})       # fails the test on an error reply
        text = d.err("verify_iso", {"path": folder})  # fails the test on a success reply

The driver's path comes from the command line (ctest passes it); run tests with main().
"""

import json
import os
import queue
import subprocess
import sys
import threading
import unittest

DRIVER = None  # set by main() from argv[1]


class DriverError(AssertionError):
    pass


class Driver:
    def __init__(self, env=None, options=(), driver=None, timeout=60):
        """env: variables set (value None: removed) over this process's environment."""
        full_env = dict(os.environ)
        for key, value in (env or {}).items():
            if value is None:
                full_env.pop(key, None)
            else:
                full_env[key] = value
        self.timeout = timeout
        self._next_id = 0
        self._replies = {}
        self._events = []
        self._cond = threading.Condition()
        self._proc = subprocess.Popen(
            [driver or DRIVER, *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            env=full_env, text=True, encoding="utf-8")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._proc.stdout:
            message = json.loads(line)
            with self._cond:
                if "event" in message:
                    self._events.append(message)
                else:
                    self._replies[message["id"]] = message
                self._cond.notify_all()

    def send(self, cmd, args=None):
        """Sends one request; returns its id."""
        self._next_id += 1
        request = {"id": self._next_id, "cmd": cmd}
        if args is not None:
            request["args"] = args
        self._proc.stdin.write(json.dumps(request) + "\n")
        self._proc.stdin.flush()
        return self._next_id

    def reply(self, request_id, timeout=None):
        """The reply line of one request: {"id", "ok"} or {"id", "err"}."""
        with self._cond:
            if not self._cond.wait_for(lambda: request_id in self._replies,
                                       timeout or self.timeout):
                raise DriverError(f"no reply to request {request_id}")
            return self._replies.pop(request_id)

    def call(self, cmd, args=None, timeout=None):
        return self.reply(self.send(cmd, args), timeout)

    def ok(self, cmd, args=None, timeout=None):
        message = self.call(cmd, args, timeout)
        if "err" in message:
            raise DriverError(f"{cmd} failed: {message['err']}")
        return message["ok"]

    def err(self, cmd, args=None, timeout=None):
        message = self.call(cmd, args, timeout)
        if "ok" in message:
            raise DriverError(f"{cmd} succeeded: {message['ok']!r}")
        return message["err"]

    def wait_event(self, name, timeout=None):
        """The payload of the next event of that name not yet taken."""
        with self._cond:
            def find():
                return next((e for e in self._events if e["event"] == name), None)
            if not self._cond.wait_for(lambda: find() is not None, timeout or self.timeout):
                raise DriverError(f"no event {name}")
            event = find()
            self._events.remove(event)
            return event["payload"]

    def close(self, timeout=None):
        """Ends the input and returns the driver's exit code."""
        if self._proc.stdin and not self._proc.stdin.closed:
            self._proc.stdin.close()
        code = self._proc.wait(timeout or self.timeout)
        self._reader.join(timeout or self.timeout)
        return code

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self._proc.poll() is None:
            try:
                self.close()
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()


def main():
    """unittest.main() for a test script run as `python3 script.py <path to qv-dispatch>`."""
    global DRIVER
    DRIVER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
