"""Drives build/tools/qv-dispatch for integration tests: one driver process per Driver, with
its own environment (a fresh data folder and profile by default), requests by id, replies and
events collected by a reader thread.

    with Driver(sys.argv[1], options=["--release-server", url]) as d:
        ok, value = d.call("check_for_update")
"""
import json
import os
import queue
import subprocess
import tempfile
import threading

# Variables of the caller's environment that would change what the launcher does.
_DROPPED = {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "LOCALAPPDATA", "USERPROFILE",
            "ProgramFiles", "ProgramW6432", "ProgramFiles(x86)", "OneDrive", "OneDriveConsumer",
            "OneDriveCommercial"}


def clean_environment(**extra):
    """The caller's environment without proxies and Windows folders, plus `extra`."""
    env = {k: v for k, v in os.environ.items()
           if k not in _DROPPED and k.lower() not in _DROPPED}
    env.update({k: str(v) for k, v in extra.items()})
    return env


class Driver:
    def __init__(self, exe, options=(), env=None, root=None):
        self._tmp = None
        if root is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="qvdriver-")
            root = self._tmp.name
        self.root = root
        self.local_app_data = os.path.join(root, "local")
        self.profile = os.path.join(root, "profile")
        os.makedirs(self.local_app_data, exist_ok=True)
        os.makedirs(self.profile, exist_ok=True)
        if env is None:
            env = clean_environment()
        env.setdefault("LOCALAPPDATA", self.local_app_data)
        env.setdefault("USERPROFILE", self.profile)
        self.data_dir = os.path.join(env["LOCALAPPDATA"], "Quorvale")
        self._proc = subprocess.Popen([os.path.abspath(exe), *options], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, env=env, cwd=root)
        self._next_id = 0
        self._replies = {}
        self._cond = threading.Condition()
        self.events = []
        self.lines = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self._proc.stdout:
            line = raw.decode("utf-8").rstrip("\n")
            message = json.loads(line)
            with self._cond:
                self.lines.append(line)
                if "event" in message:
                    self.events.append((message["event"], message["payload"]))
                else:
                    self._replies[message["id"]] = message
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def send(self, cmd, args=None):
        """Sends one request and returns its id without waiting."""
        self._next_id += 1
        request = {"id": self._next_id, "cmd": cmd, "args": {} if args is None else args}
        self._proc.stdin.write((json.dumps(request) + "\n").encode("utf-8"))
        self._proc.stdin.flush()
        return self._next_id

    def wait(self, request_id, timeout=60):
        """(True, value) or (False, failure text) of one request."""
        with self._cond:
            if not self._cond.wait_for(lambda: request_id in self._replies
                                       or self._proc.poll() is not None, timeout):
                raise TimeoutError(f"no reply to request {request_id} in {timeout} s")
            if request_id not in self._replies:
                raise RuntimeError(f"driver ended without replying to request {request_id}")
            reply = self._replies[request_id]
        return ("ok" in reply), reply.get("ok", reply.get("err"))

    def call(self, cmd, args=None, timeout=60):
        return self.wait(self.send(cmd, args), timeout)

    def close(self, timeout=60):
        """Ends the input and returns the driver's exit code."""
        if not self._proc.stdin.closed:
            try:
                self._proc.stdin.close()
            except BrokenPipeError:
                pass
        code = self._proc.wait(timeout)
        self._reader.join(timeout)
        return code

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self._proc.poll() is None:
            try:
                self.close(timeout=30)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        self._proc.stdout.close()
        if self._tmp:
            self._tmp.cleanup()
        return False
