"""Killing the headless driver in the middle of a command, at moments chosen two ways:
- by event: strace -f makes the driver kill itself as one of its threads enters the k-th call
  of one system call (rename, fsync, write, openat, ...). A traced run of the same command
  beforehand lists the calls that touch the test's files; every rename and flush among them is
  a moment, and the other calls give moments spread over the run;
- by time: spread over the command's run as measured without tracing.
And what lies on disk before and after, as comparable snapshots.

    killer = Killer(driver)
    reply, seconds = killer.run_whole(scenario, world)
    for moment in killer.moments(scenario, World, seconds):
        cut = killer.run_killed(scenario, world, moment)

A scenario has `options` (the driver's), `request(world)` -> (command, args), `units(world)`
(label -> file or folder it writes), `watched(world)` (folders it writes in), `prepare(world)`
and `landed(reply)`; a world has `root`, `env`.
"""
import hashlib
import os
import re
import shutil
import signal
import subprocess
import time

from qvdriver import Driver

STRACE = shutil.which("strace")

# The system calls a kill may come just before: those that create, fill, flush, publish and
# remove files and folders.
TRACED = ["openat", "write", "pwrite64", "writev", "copy_file_range", "sendfile", "ftruncate",
          "fallocate", "close", "fsync", "fdatasync", "syncfs", "sync_file_range", "rename",
          "renameat", "renameat2", "link", "linkat", "unlink", "unlinkat", "rmdir", "mkdir",
          "mkdirat", "fchmod", "fchmodat", "chmod"]
PUBLISHING = {"rename", "renameat", "renameat2", "link", "linkat", "fsync", "fdatasync",
              "syncfs", "sync_file_range"}


# ---- what lies on disk ----

def digest(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "md5").hexdigest()


def snapshot(path):
    """None when nothing is there; a file as ("file", size, md5); a folder as ("folder",
    {relative name: (size, md5) for a file, "folder" for a folder})."""
    if not os.path.lexists(path):
        return None
    if os.path.islink(path):
        return ("link", os.readlink(path))
    if os.path.isfile(path):
        return ("file", os.path.getsize(path), digest(path))
    tree = {}
    for parent, folders, files in os.walk(path):
        for name in folders:
            tree[os.path.relpath(os.path.join(parent, name), path)] = "folder"
        for name in files:
            full = os.path.join(parent, name)
            tree[os.path.relpath(full, path)] = (os.path.getsize(full), digest(full))
    return ("folder", tree)


def describe(snap):
    if snap is None:
        return "nothing"
    if snap[0] == "file":
        return f"a file of {snap[1]:,} bytes (md5 {snap[2][:8]})"
    if snap[0] != "folder":
        return repr(snap)
    if not snap[1]:
        return "an empty folder"
    return "a folder of " + ", ".join(
        name + "/" if value == "folder" else f"{name} ({value[0]:,} bytes, md5 {value[1][:8]})"
        for name, value in sorted(snap[1].items()))



# ---- kill moments ----

class Event:
    """The moment a thread of the driver enters its `k`-th call of `syscall`; with `named`,
    its k-th call of it on the command's own files and folders (by their names, as strace's
    -P selects them) rather than on anything."""

    def __init__(self, syscall, k, line, named):
        self.syscall, self.k, self.line, self.named = syscall, k, line, named

    def __str__(self):
        call = self.line.split(" ", 1)[1].strip()[:140]
        return f"entering {self.syscall} #{self.k}{' on its files' if self.named else ''} ({call})"


class Moment:
    """A time after the request was sent."""

    def __init__(self, seconds):
        self.seconds = seconds

    def __str__(self):
        return f"{self.seconds * 1000:.1f} ms into the run"


ENTRY = re.compile(r"^(\d+)\s+([a-z0-9_]+)\(")


def events_touching(log, root, named):
    """The calls of a trace log (strace -f -y) that touch a file below `root`, each as the
    Event that injecting a kill at that call's number would hit first: numbers count per
    thread, so a call is kept only when it is the first, across threads, to reach its number."""
    counts, reached, found = {}, {}, []
    with open(log, errors="replace") as f:
        for line in f:
            m = ENTRY.match(line)
            if not m:
                continue  # resumed calls, signals, exits
            tid, syscall = m.groups()
            n = counts[(tid, syscall)] = counts.get((tid, syscall), 0) + 1
            if n <= reached.get(syscall, 0):
                continue
            reached[syscall] = n
            if root + os.sep in line:
                found.append(Event(syscall, n, line.strip(), named))
    return found


def spread(items, count):
    """`count` items of the list, evenly spread from its first to its last."""
    if count >= len(items):
        return list(items)
    if count <= 1:
        return items[:count]
    return [items[round(i * (len(items) - 1) / (count - 1))] for i in range(count)]


def strace_works():
    """Whether strace can trace (and so inject kills) here."""
    return STRACE is not None and subprocess.run(
        [STRACE, "-f", "-qq", "-o", "/dev/null", "true"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def wait_group_gone(pgid, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            os.killpg(pgid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.005)



class Killer:
    """Runs one driver (`driver`, its path) for scenarios, whole or killed at a moment. Every
    run is its own process group, which a kill ends whole."""

    def __init__(self, driver, event_kills=12, timed_kills=5):
        self.driver = driver
        self.event_kills, self.timed_kills = event_kills, timed_kills
        self.can_trace = strace_works()

    def start(self, scenario, world, traced=()):
        if traced:
            exe, options = STRACE, [*traced, "--", self.driver, *scenario.options]
        else:
            exe, options = self.driver, list(scenario.options)
        d = Driver(exe, env=world.env, options=options, cwd=world.root, own_group=True)
        try:
            d.ok("lobby_is_connected")  # up and reading requests; writes nothing
        except RuntimeError:
            self.end(d)
            raise
        return d

    def end(self, d):
        if d.proc.poll() is None:
            d.close(timeout=120)
        else:
            d.__exit__()
        wait_group_gone(d.proc.pid)

    def run_whole(self, scenario, world, traced=()):
        """The reply of one run to its end, and the seconds it took."""
        d = self.start(scenario, world, traced)
        cmd, args = scenario.request(world)
        began = time.monotonic()
        reply = d.call(cmd, args, timeout=300)
        seconds = time.monotonic() - began
        self.end(d)
        return reply, seconds

    def run_killed(self, scenario, world, moment):
        """Runs the command and kills it at `moment`; True when it had not replied by then."""
        traced = ()
        if isinstance(moment, Event):
            s = moment.syscall
            traced = ["-f", "-qq", "-o", "/dev/null", "-e", f"trace={s}",
                      "-e", f"inject={s}:signal=KILL:when={moment.k}"]
            if moment.named:
                traced += self.named_paths(scenario, world)
        try:
            d = self.start(scenario, world, traced)
        except RuntimeError:  # killed before the request: nothing was written
            return False
        cmd, args = scenario.request(world)
        request = d.send(cmd, args)
        if isinstance(moment, Moment):
            time.sleep(moment.seconds)
        else:
            deadline = time.time() + 300
            while d.proc.poll() is None and not d.has_reply(request) and time.time() < deadline:
                time.sleep(0.002)
        cut = not d.has_reply(request)
        if cut:
            try:
                os.killpg(d.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            d.proc.wait()
        self.end(d)
        return cut

    @staticmethod
    def named_paths(scenario, world):
        """strace's selection of the calls on the command's files and folders by name."""
        paths = list(scenario.units(world).values()) + scenario.watched(world)
        return [option for path in paths for option in ("-P", path)]

    def discover(self, scenario, new_world, named):
        """The calls of one traced run on a world from `new_world()` that touch its files: all
        of them, or (`named`) those on the command's files and folders by name, which other
        threads' calls cannot hide."""
        world = new_world()
        scenario.prepare(world)
        log = os.path.join(world.root, "..", f"trace-{os.getpid()}.log")
        traced = ["-f", "-qq", "-y", "-s", "0", "-o", log, "-e", "trace=" + ",".join(TRACED)]
        if named:
            traced += self.named_paths(scenario, world)
        reply, _ = self.run_whole(scenario, world, traced)
        if not scenario.landed(reply):
            raise AssertionError(f"{scenario.name} did not land while traced: {reply}")
        events = events_touching(log, world.root, named)
        os.remove(log)
        shutil.rmtree(world.root, True)
        return events

    def moments(self, scenario, new_world, seconds):
        """Where the runs of one command are killed: before every publishing call if there
        are few (spread over them if not), the rest spread over the other calls, and spread
        over the run's time."""
        chosen = []
        timed = self.timed_kills
        if self.can_trace:
            named = self.discover(scenario, new_world, True)
            anything = self.discover(scenario, new_world, False)
            chosen = spread([e for e in named + anything if e.syscall in PUBLISHING],
                            self.event_kills // 2)
            left = self.event_kills - len(chosen)
            chosen += spread([e for e in named if e.syscall not in PUBLISHING], left // 2)
            left = self.event_kills - len(chosen)
            chosen += spread([e for e in anything if e.syscall not in PUBLISHING], left)
        else:
            timed += self.event_kills
        chosen += [Moment(seconds * (i + 0.5) / timed) for i in range(timed)]
        return chosen
