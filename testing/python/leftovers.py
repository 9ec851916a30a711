"""Names laid beside the files the launcher publishes, for the tests of its sweep: the player's
own files that merely look like private names, and private names whose writer was a real
second process that took their lock and ended (abandoned), or that still holds it (a run that
goes on).

    locks = Locks()
    locks.hold(path)        # a live second process holds the writer's lock on `path`
    locks.held_and_gone(path)  # a second process took the lock and ended
    ...
    locks.release_all()
"""
import os
import subprocess
import sys
import time

_HOLDER = r"""
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOFOLLOW)
fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
print("locked", flush=True)
sys.stdin.read()
"""

LONG_AGO = 3600  # seconds


def lay(path, content, folder=False):
    """A file holding `content`, or (`folder`) a folder holding it as PARAM.SFO, dated an hour
    back (files and folder)."""
    if folder:
        os.makedirs(path, exist_ok=True)
        inner = os.path.join(path, "PARAM.SFO")
        with open(inner, "wb") as f:
            f.write(content)
        age(inner)
    else:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    age(path)


def age(path, seconds=LONG_AGO):
    then = time.time() - seconds
    os.utime(path, (then, then), follow_symlinks=False)


class Locks:
    def __init__(self):
        self.holders = []

    def _start(self, path):
        proc = subprocess.Popen([sys.executable, "-c", _HOLDER, path], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = proc.stdout.readline()
        if line.strip() != b"locked":
            proc.kill()
            raise RuntimeError(f"could not lock {path}: {proc.stderr.read().decode()}")
        return proc

    def hold(self, path):
        """A live second process holds the lock on `path` until `release_all`."""
        self.holders.append(self._start(path))

    def held_and_gone(self, path):
        """A second process takes the lock on `path` and ends; `path` keeps its age."""
        stat = os.lstat(path)
        _end(self._start(path))
        os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns), follow_symlinks=False)

    def release_all(self):
        for proc in self.holders:
            _end(proc)
        self.holders = []


def _end(proc):
    """Lets a holder go: it drops its lock and ends."""
    proc.stdin.close()
    proc.wait()
    proc.stdout.close()
    proc.stderr.close()
