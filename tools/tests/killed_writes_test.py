"""Every command that writes the player's files, killed at any moment (the task manager, a
crash): afterwards each file it writes is its old content or its new content, whole; no torn
backup is offered for restore; the same command run again lands; and what the killed run left
beside the files is gone once that next run is over.

Each command runs in the headless driver on a fresh profile and data folder that hold the
"old" files, and the driver's process group is killed with SIGKILL at moments chosen two ways:
- by event: strace -f makes the driver kill itself as one of its threads enters the k-th call
  of one system call (rename, fsync, write, openat, ...). A traced run of the same command
  beforehand lists the calls that touch the test's files; every rename and flush among them is
  a moment, and the other calls give moments spread over the run;
- by time: spread over the command's run as measured without tracing.
The leftovers of a killed run are dated an hour back before the next run (as if that run had
ended long ago), and must be gone after it.
"""
import hashlib
import io
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import image_fixtures as fx
from feedtest import clean_environment
from qvdriver import Driver
from release_server import ReleaseServer, make_test_ca

DRIVER = os.path.abspath(sys.argv.pop(1))
STRACE = shutil.which("strace")
SOURCE_DIR = os.path.dirname(os.path.abspath(__file__))
INI_FIXTURE = os.path.join(SOURCE_DIR, "..", "..", "ppsspp", "tests", "fixtures",
                           "real_2022_Sejoslaw_ppsspp.ini")
SAVE = "ULUS10297FFT0000"

EVENT_KILLS = 12  # per command
TIMED_KILLS = 5
# The system calls a kill may come just before: those that create, fill, flush, publish and
# remove files and folders.
TRACED = ["openat", "write", "pwrite64", "writev", "copy_file_range", "sendfile", "ftruncate",
          "fallocate", "close", "fsync", "fdatasync", "syncfs", "sync_file_range", "rename",
          "renameat", "renameat2", "link", "linkat", "unlink", "unlinkat", "rmdir", "mkdir",
          "mkdirat", "fchmod", "fchmodat", "chmod"]
PUBLISHING = {"rename", "renameat", "renameat2", "link", "linkat", "fsync", "fdatasync",
              "syncfs", "sync_file_range"}
LONG_AGO = 3600  # seconds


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


def write_files(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def save_files(tag):
    """A save's four files, their bytes chosen by `tag`, about as large as the game's own."""
    rng = random.Random(tag)
    sizes = {"FFTA.sys": 3 << 20, "ICON0.PNG": 37 << 10, "PARAM.SFO": 8 << 10,
             "PIC1.PNG": 600 << 10}
    return {name: rng.randbytes(size) for name, size in sizes.items()}


def save_snapshot(files):
    return ("folder", {name: (len(data), hashlib.md5(data).hexdigest())
                       for name, data in files.items()})


def windows_program(tag, size):
    return b"MZ" + random.Random(tag).randbytes(size - 2)


def zip_of(files):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return out.getvalue()


class World:
    """A fresh profile (USERPROFILE), data folder (LOCALAPPDATA) and a PATH with nothing on it
    (no console programs: no emulator is found), all below one folder."""

    def __init__(self, parent):
        self.root = tempfile.mkdtemp(prefix="w", dir=parent)
        self.home = self.at("home")
        self.documents = self.at("home", "Documents")
        os.makedirs(self.documents)
        os.makedirs(self.at("empty-path"))
        self.data_dir = self.at("local", "Quorvale")
        self.memstick = os.path.join(self.documents, "PPSSPP")
        self.savedata = os.path.join(self.memstick, "PSP", "SAVEDATA")
        self.installed = os.path.join(self.savedata, SAVE)
        self.backups = os.path.join(self.data_dir, "savedata-backups")
        self.downloads = os.path.join(self.data_dir, "downloads")
        self.env = clean_environment(PATH=self.at("empty-path"), HOME=self.root,
                                     LOCALAPPDATA=self.at("local"), USERPROFILE=self.home)

    def at(self, *parts):
        return os.path.join(self.root, *parts)


# ---- the commands, each with its old world, its request and the files it writes ----

class Scenario:
    options = ()
    saves = None  # the whole saves a listed backup may hold, for the save-data commands

    def prepare(self, world):
        """Lays down the old files."""

    def request(self, world):
        raise NotImplementedError

    def units(self, world):
        """Label -> the file or folder that must be old or new whole at any moment."""
        raise NotImplementedError

    def watched(self, world):
        """The folders the command writes in, where a killed run's leftovers could lie."""
        raise NotImplementedError

    def landed(self, reply):
        return "ok" in reply

    def refuses_repeat(self, reply, world):
        """Whether `reply` is the command's due refusal to do again what a killed run had
        finished before it could reply."""
        return False


class SetState(Scenario):
    name = "set_state"
    OLD = {"nickname": "Ramza", "cleanIso": "/games/old.iso", "soundsEnabled": True}
    NEW = {"nickname": "Delita", "cleanIso": "/games/" + "new" * 200 + ".iso",
           "patchedIso": "/games/patched.iso", "chatFilter": False}

    def prepare(self, world):
        with Driver(DRIVER, env=world.env) as d:
            d.ok("set_state", {"next": self.OLD})

    def request(self, world):
        return "set_state", {"next": self.NEW}

    def units(self, world):
        return {"state.json": os.path.join(world.data_dir, "state.json")}

    def watched(self, world):
        return [world.data_dir]


class ConfigurePpsspp(Scenario):
    name = "configure_ppsspp"

    def ini(self, world):
        return os.path.join(world.memstick, "PSP", "SYSTEM", "ppsspp.ini")

    def prepare(self, world):
        os.makedirs(os.path.dirname(self.ini(world)))
        shutil.copyfile(INI_FIXTURE, self.ini(world))

    def request(self, world):
        return "configure_ppsspp", {"nickname": "Agrias"}

    def units(self, world):
        return {"ppsspp.ini": self.ini(world)}

    def watched(self, world):
        return [os.path.dirname(self.ini(world))]


class SaveDataCommand(Scenario):
    """A command that replaces the installed save with `other`, backing up `current`."""

    def __init__(self, current, other):
        self.current, self.other = current, other
        self.saves = [save_snapshot(current), save_snapshot(other)]

    def watched(self, world):
        return [world.savedata, world.data_dir, world.backups]


class InstallSavedata(SaveDataCommand):
    name = "install_savedata"

    def __init__(self):
        super().__init__(save_files("played"), save_files("package"))

    def prepare(self, world):
        write_files(world.installed, self.current)
        write_files(world.at("package", "SAVEDATA", SAVE), self.other)

    def request(self, world):
        return "install_savedata", {"sourceSavedata": world.at("package", "SAVEDATA")}

    def units(self, world):
        return {"installed save": world.installed,
                "package's save": world.at("package", "SAVEDATA", SAVE)}


class RestoreSaveBackup(SaveDataCommand):
    name = "restore_save_backup"

    def __init__(self):
        super().__init__(save_files("current"), save_files("earlier"))

    def backup_folder(self, world):
        return os.path.join(world.backups, "savedata-1700000000")

    def prepare(self, world):
        write_files(world.installed, self.current)
        write_files(self.backup_folder(world), self.other)

    def request(self, world):
        return "restore_save_backup", {"path": self.backup_folder(world)}

    def units(self, world):
        return {"installed save": world.installed,
                "backup restored from": self.backup_folder(world)}


class PatchGame(Scenario):
    name = "patch_game"

    def __init__(self, folder):
        # A disc image large enough that copying and checking it takes a while.
        filler = random.Random(7).randbytes(40 << 20)
        self.image = fx.make_game_image(folder, "clean.iso",
                                        extra={"PSP_GAME/USRDIR/DATA.BIN": filler})
        records = [(fx.find(self.image, b"ULUS-10297") + 5, b"99999")]
        data_at = fx.find(self.image, filler[:64])
        records += [(data_at + i * 397_000, b"Q" * 200) for i in range(100)]
        self.ppf = os.path.join(folder, "quorvale.ppf")
        with open(self.ppf, "wb") as f:
            f.write(fx.ppf(records))
        patched = os.path.join(folder, "expected.iso")
        fx.apply(self.image, records, patched)
        self.md5 = fx.md5_of(patched)
        os.remove(patched)
        self.options = fx.clean_options(self.image)

    def output(self, world):
        return os.path.join(world.documents, "Quorvale", "FFT WotL - Quorvale.iso")

    def prepare(self, world):
        os.makedirs(os.path.dirname(self.output(world)))

    def request(self, world):
        return "patch_game", {"isoPath": self.image, "ppfPath": self.ppf,
                              "outPath": self.output(world), "expectedMd5": self.md5}

    def units(self, world):
        return {"patched image": self.output(world)}

    def refuses_repeat(self, reply, world):
        # The page asks for a free name again (suggest_output_path) after such a run.
        return reply.get("err") == f"{self.output(world)} already exists."

    def watched(self, world):
        return [os.path.dirname(self.output(world))]


class ReleaseFiles:
    """One release server (plain http, as the release server may be when digests are
    published) with a patch package and a launcher installer, and one download page over
    https for the emulator's installer."""

    def __init__(self, folder):
        rng = random.Random(3)
        self.old_package = zip_of({"Quorvale 1.2/FFT_Quorvale.ppf": b"PPF30" + rng.randbytes(900),
                                   "Quorvale 1.2/old-notes.txt": b"earlier build" * 1000})
        package = {"Quorvale 1.2/FFT_Quorvale.ppf": b"PPF30" + rng.randbytes(300_000),
                   "Quorvale 1.2/data/movie.bin": rng.randbytes(3 << 20)}
        for name, data in save_files("package").items():
            package[f"Quorvale 1.2/SAVEDATA/{SAVE}/{name}"] = data
        self.package = zip_of(package)
        self.installer = windows_program("launcher 0.14.0", 8 << 20)
        self.setup = windows_program("emulator setup", 8 << 20)

        self.server = ReleaseServer().start()
        url = self.server.url
        self.server.route("/files/Quorvale_1.2.zip", self.package)
        self.server.route("/files/QuorvaleNetplay_0.14.0.exe", self.installer)
        self.server.route("/installer/latest.json", json.dumps({
            "patch": {"version": "1.2", "url": url + "/files/Quorvale_1.2.zip",
                      "zip_md5": hashlib.md5(self.package).hexdigest(),
                      "patched_iso_md5": "0" * 32},
            "installer": {"version": "0.14.0", "url": url + "/files/QuorvaleNetplay_0.14.0.exe",
                          "md5": hashlib.md5(self.installer).hexdigest()}}))

        self.ca, cert, key = make_test_ca(folder)
        self.site = ReleaseServer(tls=(cert, key)).start()
        self.site.route("/download/", f'<a href="{self.site.url}/files/PPSSPPSetup.exe">'
                                      "Download for Windows</a>")
        self.site.route("/files/PPSSPPSetup.exe", self.setup)

    def stop(self):
        self.server.stop()
        self.site.stop()


class DownloadPatchPackage(Scenario):
    name = "download_patch_package"

    def __init__(self, release):
        self.release = release
        self.options = ["--release-server", release.server.url]

    def packages(self, world):
        return os.path.join(world.data_dir, "packages")

    def prepare(self, world):
        # An earlier download of the same version, unpacked.
        os.makedirs(self.packages(world))
        with open(os.path.join(self.packages(world), "Quorvale_1.2.zip"), "wb") as f:
            f.write(self.release.old_package)
        with zipfile.ZipFile(io.BytesIO(self.release.old_package)) as z:
            z.extractall(os.path.join(self.packages(world), "v1.2"))

    def request(self, world):
        return "download_patch_package", {}

    def units(self, world):
        return {"package": os.path.join(self.packages(world), "Quorvale_1.2.zip"),
                "unpacked package": os.path.join(self.packages(world), "v1.2")}

    def watched(self, world):
        return [self.packages(world)]


class ProgramDownload(Scenario):
    """A program downloaded into "downloads" over an earlier download of the same name."""

    def __init__(self, name, file_name, earlier, options):
        self.name, self.file_name, self.earlier, self.options = name, file_name, earlier, options

    def program(self, world):
        return os.path.join(world.downloads, self.file_name)

    def prepare(self, world):
        os.makedirs(world.downloads)
        with open(self.program(world), "wb") as f:
            f.write(self.earlier)
        os.chmod(self.program(world), 0o755)

    def request(self, world):
        return self.name, {}

    def units(self, world):
        return {"installer": self.program(world)}

    def watched(self, world):
        return [world.downloads]


class DownloadLauncherUpdate(ProgramDownload):
    def __init__(self, release):
        # The same release published again under the same name.
        super().__init__("download_launcher_update", "QuorvaleNetplay_0.14.0.exe",
                         windows_program("launcher 0.14.0 first build", 5 << 20),
                         ["--release-server", release.server.url])


class EnsurePpsspp(ProgramDownload):
    NOT_STARTED = "Downloaded PPSSPP but couldn't start the installer: "

    def __init__(self, release):
        super().__init__("ensure_ppsspp", "PPSSPPSetup.exe",
                         windows_program("emulator setup of last year", 6 << 20),
                         ["--emulator-download-page", release.site.url + "/download/",
                          "--ca-bundle", release.ca])

    def landed(self, reply):
        # This system cannot run a Windows program, so the start fails once the file is in
        # place; where a compatibility layer runs it, the reply names it.
        if "err" in reply:
            return reply["err"].startswith(self.NOT_STARTED)
        return reply["ok"]["installerLaunched"] is not None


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


class KilledWrites(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="qv-kill-"))
        cls.can_trace = strace_works()
        if not cls.can_trace:
            print("strace cannot trace here: every kill is timed", file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    # -- running the command --

    def start(self, scenario, world, traced=()):
        if traced:
            exe, options = STRACE, [*traced, "--", DRIVER, *scenario.options]
        else:
            exe, options = DRIVER, list(scenario.options)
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

    def discover(self, scenario, named):
        """The calls of one traced run that touch its files: all of them, or (`named`) those
        on the command's files and folders by name, which other threads' calls cannot hide."""
        world = World(self.tmp)
        scenario.prepare(world)
        log = os.path.join(self.tmp, "trace.log")
        traced = ["-f", "-qq", "-y", "-s", "0", "-o", log, "-e", "trace=" + ",".join(TRACED)]
        if named:
            traced += self.named_paths(scenario, world)
        reply, _ = self.run_whole(scenario, world, traced)
        self.assertTrue(scenario.landed(reply), reply)
        events = events_touching(log, world.root, named)
        os.remove(log)
        shutil.rmtree(world.root, True)
        return events

    def moments(self, scenario, seconds):
        """Where the runs of one command are killed: before every publishing call if there
        are few (spread over them if not), the rest spread over the other calls, and spread
        over the run's time."""
        chosen = []
        timed = TIMED_KILLS
        if self.can_trace:
            named, anything = self.discover(scenario, True), self.discover(scenario, False)
            chosen = spread([e for e in named + anything if e.syscall in PUBLISHING],
                            EVENT_KILLS // 2)
            left = EVENT_KILLS - len(chosen)
            chosen += spread([e for e in named if e.syscall not in PUBLISHING], left // 2)
            left = EVENT_KILLS - len(chosen)
            chosen += spread([e for e in anything if e.syscall not in PUBLISHING], left)
        else:
            timed += EVENT_KILLS
        chosen += [Moment(seconds * (i + 0.5) / timed) for i in range(timed)]
        return chosen

    # -- what must hold --

    def listed_backups(self, world):
        with Driver(DRIVER, env=world.env) as d:
            return [b["path"] for b in d.ok("list_save_backups")]

    def torn_backups(self, scenario, world, when):
        if scenario.saves is None:
            return []
        return [f"{when}: a backup offered for restore is torn: {os.path.basename(path)} holds "
                + describe(snapshot(path))
                for path in self.listed_backups(world) if snapshot(path) not in scenario.saves]

    def leftovers(self, scenario, world, allowed):
        """Names in the watched folders that neither the command's files nor backups are."""
        found = {}
        listed = set()
        if scenario.saves is not None:
            listed = {os.path.basename(p) for p in self.listed_backups(world)}
        for folder in scenario.watched(world):
            if not os.path.isdir(folder):
                continue
            rel = os.path.relpath(folder, world.root)
            keep = listed if folder == world.backups else allowed.get(rel, set())
            extra = sorted(set(os.listdir(folder)) - keep)
            if extra:
                found[folder] = extra
        return found

    def check(self, scenario):
        problems = []
        reference = World(self.tmp)
        scenario.prepare(reference)
        units = scenario.units(reference)
        old = {label: snapshot(path) for label, path in units.items()}
        reply, seconds = self.run_whole(scenario, reference)
        self.assertTrue(scenario.landed(reply), reply)
        new = {label: snapshot(path) for label, path in units.items()}
        self.assertTrue(any(old[label] != new[label] for label in units), "nothing was written")
        allowed = {os.path.relpath(folder, reference.root): set(os.listdir(folder))
                   for folder in scenario.watched(reference) if os.path.isdir(folder)}
        shutil.rmtree(reference.root, True)

        moments = self.moments(scenario, seconds)
        cut = 0
        for moment in moments:
            world = World(self.tmp)
            scenario.prepare(world)
            when = f"{scenario.name} killed {moment}"
            cut += self.run_killed(scenario, world, moment)

            finished = True
            for label, path in scenario.units(world).items():
                now = snapshot(path)
                finished = finished and now == new[label]
                if now != old[label] and now != new[label]:
                    problems.append(f"{when}: {label} is neither old nor new: {describe(now)} "
                                    f"(old: {describe(old[label])}; new: {describe(new[label])})")
            problems += self.torn_backups(scenario, world, when)

            # As if the killed run had ended long ago; then the same command again.
            long_ago = time.time() - LONG_AGO
            for folder, names in self.leftovers(scenario, world, allowed).items():
                for name in names:
                    os.utime(os.path.join(folder, name), (long_ago, long_ago),
                             follow_symlinks=False)
            again, _ = self.run_whole(scenario, world)
            if finished and scenario.refuses_repeat(again, world):
                pass
            elif not scenario.landed(again):
                problems.append(f"{when}; the next run did not land: {again}")
            else:
                for label, path in scenario.units(world).items():
                    if snapshot(path) != new[label]:
                        problems.append(f"{when}; after the next run, {label} is "
                                        f"{describe(snapshot(path))}")
            problems += self.torn_backups(scenario, world, f"{when}; after the next run")
            for folder, names in self.leftovers(scenario, world, allowed).items():
                problems.append(f"{when}; still beside the files after the next run, in "
                                f"{os.path.relpath(folder, world.root)}: {', '.join(names)}")
            shutil.rmtree(world.root, True)

        # Kills that all came after the reply would test nothing.
        self.assertGreaterEqual(cut, len(moments) // 2,
                                f"only {cut} of {len(moments)} runs were killed before replying")
        if problems:
            self.fail(f"{len(problems)} problems in {len(moments)} kills:\n" + "\n".join(problems))

    # -- the commands --

    def test_set_state(self):
        self.check(SetState())

    def test_configure_ppsspp(self):
        self.check(ConfigurePpsspp())

    def test_install_savedata(self):
        self.check(InstallSavedata())

    def test_restore_save_backup(self):
        self.check(RestoreSaveBackup())

    def test_patch_game(self):
        folder = tempfile.mkdtemp(prefix="image", dir=self.tmp)
        self.check(PatchGame(folder))

    def test_downloads(self):
        release = ReleaseFiles(tempfile.mkdtemp(prefix="release", dir=self.tmp))
        self.addCleanup(release.stop)
        for scenario in [DownloadPatchPackage(release), DownloadLauncherUpdate(release),
                         EnsurePpsspp(release)]:
            with self.subTest(scenario.name):
                self.check(scenario)


if __name__ == "__main__":
    unittest.main()
