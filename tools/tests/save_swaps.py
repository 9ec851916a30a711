"""The save swaps of install_savedata and restore_save_backup, each run as a case on a fresh world:
where the save folder lies (`Placement`), how the file system treats renames (`FileSystem`, made
by the shim testing/shims/fs_faults.c), the command (`InstallSavedata`, `RestoreSaveBackup`);
the faults to inject at every step of a case, and what must hold after each. Shared by the tests
of the shim's file systems and of real ones.

    case = Case(tmp, shim, driver, InDocuments(), NO_EXCHANGE, InstallSavedata())
    problems = [p for found in parallel([(try_fault, case, f, False) for f in case.faults()])
                for p in found]
"""
import hashlib
import json
import os
import random
import shutil
import subprocess
from concurrent.futures import ProcessPoolExecutor

from kills import describe, snapshot
from qvdriver import Driver
from shims import FS_FAULTS, build_shim
from writing_commands import SAVE, World, WorldsTest, write_files

FILES = ["FFTA.sys", "ICON0.PNG", "PARAM.SFO", "PIC1.PNG"]
RECORD = "savedata-swap.json"

# The calls that fill a file, and those that make, rename or remove a name.
FILLING = {"write", "copy_file_range"}
NAMING = {"rename", "renameat", "renameat2", "mkdir", "mkdirat", "link", "linkat", "unlink",
          "unlinkat", "rmdir", "remove"}
# Under the sanitizers (scripts/sanitize.sh) a killed run can report nothing, and what the next
# start runs depends only on which names its record finds: kills come only as a name changes
# there, while every flush and every copy still fails once.
SANITIZED = os.environ.get("QV_SANITIZED") == "1"

# The beginnings of the replies that say the save changed although the command failed.
IN_PLACE_BUT = "The new save data is in place, but "
CHANGE_PENDING = "Save data could not be replaced: "
FINISHED_LATER = "the next time it starts or works on save data."


def save_files(tag):
    rng = random.Random(tag)
    sizes = {"FFTA.sys": 64 << 10, "ICON0.PNG": 4 << 10, "PARAM.SFO": 1 << 10,
             "PIC1.PNG": 16 << 10}
    return {name: rng.randbytes(size) for name, size in sizes.items()}


# A file of the emulator's own in the save folder, carried over by every swap.
EXTRA = {"SND0.AT3": b"the emulator's own file"}


def folder_snapshot(files):
    return snapshot_of({**files, **EXTRA})


def snapshot_of(files):
    return ("folder", {name: (len(data), hashlib.md5(data).hexdigest())
                       for name, data in files.items()})


def save_part(snap):
    """The save files of a folder's snapshot, as a backup holds them."""
    if not snap or snap[0] != "folder":
        return snap
    return ("folder", {name: value for name, value in snap[1].items() if name in FILES})


def ours_in(folder):
    """Names of ours (they carry the mark ".qv~") in `folder`."""
    if not os.path.isdir(folder):
        return []
    return sorted(name for name in os.listdir(folder) if ".qv~" in name)


def listed_in(savedata):
    """What the emulator lists in a SAVEDATA folder: every entry whose name begins with the
    game's id."""
    if not os.path.isdir(savedata):
        return []
    return sorted(n for n in os.listdir(savedata) if n.startswith(SAVE))


# ---- where the save folder lies ----

class InDocuments:
    name = "in Documents"
    renames_files = False  # the save folder can move, as far as its file system goes

    def savedata(self, world):
        return world.savedata

    def save_folder(self, world):
        return world.installed

    def savedatas(self, world):
        return [self.savedata(world)]

    def lay_down(self, world, files):
        """The save folder with `files`, or with None only the SAVEDATA folder."""
        if files is None:
            os.makedirs(self.savedata(world), exist_ok=True)
        else:
            write_files(self.save_folder(world), {**files, **EXTRA})

    def env(self, world):
        return {}

    def tidy(self, world):
        """Before the world goes: undoes what lay_down mounted."""


class NamedByInstalledTxt(InDocuments):
    """The emulator in ProgramFiles names its memory stick in installed.txt; the Documents
    folder's stick is another one."""
    name = "named by installed.txt"

    def stick(self, world):
        return world.at("sticks", "Custom")

    def savedata(self, world):
        return os.path.join(self.stick(world), "PSP", "SAVEDATA")

    def save_folder(self, world):
        return os.path.join(self.savedata(world), SAVE)

    def lay_down(self, world, files):
        emulator = world.at("pf", "PPSSPP")
        os.makedirs(emulator)
        open(os.path.join(emulator, "PPSSPPWindows64.exe"), "wb").close()
        with open(os.path.join(emulator, "installed.txt"), "w") as f:
            f.write(self.stick(world) + "\n")
        os.makedirs(world.savedata)  # the Documents folder's stick, without a save
        super().lay_down(world, files)

    def env(self, world):
        return {"ProgramFiles": world.at("pf")}


class LinkedIntoAnotherSavedata(InDocuments):
    """The save folder is a link into a second emulator's SAVEDATA (saves shared by two
    installs)."""
    name = "linked into another SAVEDATA"

    def save_folder(self, world):
        return world.at("other", "PSP", "SAVEDATA", SAVE)

    def savedatas(self, world):
        return [world.savedata, os.path.dirname(self.save_folder(world))]

    def lay_down(self, world, files):
        super().lay_down(world, files)
        os.makedirs(world.savedata)
        os.symlink(self.save_folder(world), world.installed)


# ---- the file systems ----

class FileSystem:
    """How the file system under the save folder treats renames, as the shim makes it."""

    def __init__(self, name, refusal=None):
        self.name, self.refusal = name, refusal

    def settings(self, placement, world):
        if self.refusal == "exchange":
            return {"QV_FAULT_NO_EXCHANGE": "1"}
        if self.refusal in ("EXDEV", "EBUSY"):
            return {"QV_FAULT_PINNED": placement.save_folder(world),
                    "QV_FAULT_PINNED_ERRNO": self.refusal}
        return {}

    def renames_files(self):
        """Whether the save folder cannot move, so that its files are renamed one by one."""
        return self.refusal in ("EXDEV", "EBUSY")


EXT4 = FileSystem("names exchanged")
NO_EXCHANGE = FileSystem("no exchange", "exchange")
PINNED = FileSystem("folder cannot move", "EXDEV")
MOUNT_POINT = FileSystem("save folder a mount point", "EBUSY")


# ---- the commands ----

class InstallSavedata:
    name = "install_savedata"
    old, new = save_files("played"), save_files("package")

    def prepare(self, world):
        write_files(world.at("package", "SAVEDATA", SAVE), self.new)

    def request(self, world):
        return "install_savedata", {"sourceSavedata": world.at("package", "SAVEDATA")}


class FirstInstall(InstallSavedata):
    """Installing where no save is yet: where the save folder cannot be moved in, the launcher
    makes it and renames the files into it."""
    name = "install_savedata with no save yet"
    old = None


class RestoreSaveBackup:
    name = "restore_save_backup"
    old, new = save_files("current"), save_files("earlier")

    def backup(self, world):
        return os.path.join(world.backups, "savedata-1700000000")

    def prepare(self, world):
        write_files(self.backup(world), self.new)

    def request(self, world):
        return "restore_save_backup", {"path": self.backup(world)}


COMMANDS = [InstallSavedata(), RestoreSaveBackup()]

OLD_OR_NEW = object()  # what a save may be after a fault: the old one or the new one, whole


class Case:
    """One command on one placement and file system: fresh worlds, runs of the driver with the
    shim, and what must hold."""

    def __init__(self, tmp, shim, driver, placement, fs, command):
        self.tmp, self.shim, self.driver = tmp, shim, driver
        self.placement, self.fs, self.command = placement, fs, command
        self.label = f"{command.name}, save folder {placement.name}, {fs.name}"

    def old_and_new(self):
        """The save folder's snapshots before and after the command: the emulator's own file
        is carried over from the old save, if there is one."""
        if self.command.old is None:
            return None, snapshot_of(self.command.new)
        return folder_snapshot(self.command.old), folder_snapshot(self.command.new)

    def world(self):
        world = World(self.tmp)
        self.placement.lay_down(world, self.command.old)
        self.command.prepare(world)
        return world

    def discard(self, world):
        self.placement.tidy(world)
        shutil.rmtree(world.root, True)

    def renames_files(self):
        """Whether the save folder cannot move, so that its files are renamed one by one."""
        return self.fs.renames_files() or self.placement.renames_files

    def env(self, world, fault=None):
        env = dict(world.env, **self.placement.env(world))
        env.update(LD_PRELOAD=self.shim, QV_FAULT_ROOT=world.root)
        env.update(self.fs.settings(self.placement, world))
        env.update(fault or {})
        return env

    def run(self, world, fault=None, log=None):
        """(exit code, reply or None) of one driver that runs the command under `fault`."""
        env = self.env(world, fault)
        if log:
            env["QV_FAULT_LOG"] = log
        cmd, args = self.command.request(world)
        request = json.dumps({"id": 1, "cmd": cmd, "args": args}) + "\n"
        done = subprocess.run([self.driver], input=request.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, timeout=120)
        replies = [json.loads(line) for line in done.stdout.decode().splitlines()]
        reply = next((r for r in replies if r.get("id") == 1), None)
        return done.returncode, reply

    def faults(self):
        """Each fault to inject, from the first write of the record on: (kind, n)."""
        world = self.world()
        log = world.at("steps.log")
        code, reply = self.run(world, log=log)
        assert code == 0 and reply and "ok" in reply, f"{self.label}: {reply}"
        with open(log) as f:
            steps = [line.split(" ", 3) for line in f.read().splitlines()]
        self.discard(world)
        first = next(int(n) for kind, n, call, path in steps
                     if kind == "change" and RECORD in path)
        faults, change, filled = [], 0, set()
        for kind, n, call, path in steps:
            if kind == "change":
                change = int(n)
            if change < first:
                continue
            if call in FILLING:
                # Filling one file is one step, however many calls it takes: the first meets
                # the fault (the last of a copy only finds the end of its source).
                if (kind, path) in filled:
                    continue
                filled.add((kind, path))
            if kind == "change" and SANITIZED and call not in NAMING:
                continue
            faults.append((kind, int(n), f"{call} {os.path.relpath(path, world.root)}"))
        return faults

    # -- what lies on disk --

    def save_now(self, world):
        return snapshot(self.placement.save_folder(world))

    def between_renames(self, now, old, new):
        """Whether `now` is what a kill between the renames of a swap may leave until the next
        start finishes or undoes it: no save folder, or, where the files are renamed one by one
        inside it, some of them new."""
        if now is None:
            return not self.renames_files()
        if not self.renames_files():
            return False
        if old is None:  # the folder made for the files, some of them in
            return all(new[1].get(name) == value for name, value in now[1].items())
        return all(now[1].get(name) in (old[1][name], new[1][name]) for name in old[1]) and \
            set(now[1]) == set(old[1])

    def record_left(self, world):
        return os.path.exists(os.path.join(world.data_dir, RECORD))

    def emulator_sees_one(self, world, problems, when, between_renames=False):
        for savedata in self.placement.savedatas(world):
            listed = listed_in(savedata)
            if listed != [SAVE] and not (between_renames and listed == []):
                problems.append(f"{when}: the emulator lists {listed} in "
                                f"{os.path.relpath(savedata, world.root)}")

    def check_right_after(self, world, code, reply, when):
        problems = []
        old, new = self.old_and_new()
        now, record = self.save_now(world), self.record_left(world)
        if self.renames_files() and now is not None:
            # Files replaced inside the save folder: the game reads its own files, not ours.
            now = ("folder", {n: v for n, v in now[1].items() if ".qv~" not in n})
        if reply is None:
            if code != -9:
                problems.append(f"{when}: no reply, exit code {code}")
            if now not in (old, new) and not (record and self.between_renames(now, old, new)):
                problems.append(f"{when}: the save is {describe(now)}")
        elif "ok" in reply:
            if now != new or record:
                problems.append(f"{when}: replied done, but the save is {describe(now)} "
                                f"(record left: {record})")
        elif reply["err"].startswith(IN_PLACE_BUT):
            if now != new or (reply["err"].endswith(FINISHED_LATER) and not record):
                problems.append(f"{when}: replied {reply['err']!r}, but the save is "
                                f"{describe(now)}")
        elif reply["err"].startswith(CHANGE_PENDING):
            if not record or (now not in (old, new) and now is not None):
                problems.append(f"{when}: replied {reply['err']!r}, record left: {record}, "
                                f"the save is {describe(now)}")
        elif now != old:
            problems.append(f"{when}: replied {reply['err']!r}, but the save is {describe(now)}")
        self.emulator_sees_one(world, problems, when, now is None and (record or old is None))
        return problems

    def check_settled(self, world, backups, when, expected=OLD_OR_NEW):
        """After the next start or save command: one whole save, the old one there or in a
        listed backup, no record, nothing of ours left. `expected`: what the save must be after
        a move of the player's (None: deleted), else the old or the new save."""
        problems = []
        old, new = self.old_and_new()
        now = self.save_now(world)
        if expected is OLD_OR_NEW:
            if now not in (old, new):
                problems.append(f"{when}: the save is {describe(now)}")
        elif now != expected:
            problems.append(f"{when}: the save is {describe(now)}, not {describe(expected)}")
        if old is not None and now != old and save_part(old) not in [snapshot(b["path"]) for b in backups]:
            problems.append(f"{when}: the old save is neither at its name nor in a listed backup "
                            f"({[os.path.basename(b['path']) for b in backups]})")
        if self.record_left(world):
            problems.append(f"{when}: the record is still there")
        if now is not None:
            self.emulator_sees_one(world, problems, when)
        savedatas = self.placement.savedatas(world)
        beside = [os.path.dirname(savedata) for savedata in savedatas]
        for folder in beside + savedatas + [self.placement.save_folder(world)]:
            if ours_in(folder):
                problems.append(f"{when}: left in {os.path.relpath(folder, world.root)}: "
                                f"{ours_in(folder)}")
        return problems

    def settle_by_next_start(self, world):
        """The backups listed by the next start of the launcher, which first finishes or undoes
        what a record names."""
        env = self.env(world, {"LD_PRELOAD": ""})
        request = json.dumps({"id": 1, "cmd": "list_save_backups", "args": {}}) + "\n"
        done = subprocess.run([self.driver], input=request.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, timeout=120, check=True)
        return json.loads(done.stdout.decode().splitlines()[-1])["ok"]

    # -- one fault --

    def try_fault(self, fault, by_running_launcher):
        kind, n, step = fault
        setting = {"change": "QV_FAULT_KILL", "flush": "QV_FAULT_EIO",
                   "copy": "QV_FAULT_ENOSPC"}[kind]
        what = {"change": "killed entering", "flush": "EIO from", "copy": "ENOSPC from"}[kind]
        when = f"{self.label}: {what} {kind} #{n} ({step})"
        world = self.world()
        running = None
        if by_running_launcher:
            # A second launcher, started before the fault, whose next save command comes after.
            running = Driver(self.driver, env=self.env(world, {"LD_PRELOAD": ""}))
            running.ok("lobby_is_connected")
        try:
            code, reply = self.run(world, {setting: str(n)})
            problems = self.check_right_after(world, code, reply, when)
            if running:
                running.ok("check_savedata", {"sourceSavedata": world.at("package", "SAVEDATA")})
                backups = running.ok("list_save_backups")
                problems += self.check_settled(world, backups, f"{when}; after the next save "
                                                               "command of a running launcher")
            else:
                backups = self.settle_by_next_start(world)
                problems += self.check_settled(world, backups, f"{when}; after the next start")
        finally:
            if running:
                running.__exit__()
        self.discard(world)
        return problems


def call(job):
    function, *args = job
    return function(*args)


def parallel(jobs):
    """The results of the jobs, each a function and its arguments, run side by side in as many
    processes as there are usable CPUs."""
    with ProcessPoolExecutor(max_workers=max(2, len(os.sched_getaffinity(0)))) as pool:
        return list(pool.map(call, jobs, chunksize=4))


def try_fault(case, fault, by_running_launcher):
    return case.try_fault(fault, by_running_launcher)


EMULATORS_OWN = save_files("made by the emulator meanwhile")


def players_move_after_kill(case, n):
    """(the player's move, problems): a kill at change `n`, then, where the record is left with
    the new save at its name, the player deletes the save ("deleted"); where it is left between
    the two renames, the emulator makes a save of its own ("made"); then the next start."""
    world = case.world()
    when = f"{case.label}: killed entering change #{n}"
    case.run(world, {"QV_FAULT_KILL": str(n)})
    move, problems = None, []
    if case.record_left(world):
        if case.save_now(world) == case.old_and_new()[1]:
            move = "deleted"
            shutil.rmtree(case.placement.save_folder(world))
            problems = case.check_settled(world, case.settle_by_next_start(world),
                                          f"{when}, then the save deleted", expected=None)
        elif case.save_now(world) is None:
            move = "made"
            write_files(case.placement.save_folder(world), EMULATORS_OWN)
            problems = case.check_settled(world, case.settle_by_next_start(world),
                                          f"{when}, then a save made by the emulator",
                                          expected=snapshot_of(EMULATORS_OWN))
    case.discard(world)
    return move, problems




def every_fault(cases):
    """(problems, faults tried): every fault of every case, each checked right after it and
    after the next start (every second one: after the next save command of a launcher that was
    running already)."""
    jobs = []
    for case in cases:
        faults = case.faults()
        kinds = {kind for kind, _, _ in faults}
        if kinds != {"change", "flush", "copy"}:
            raise AssertionError(f"{case.label}: only {sorted(kinds)} among the steps")
        jobs += [(try_fault, case, fault, i % 2 == 1) for i, fault in enumerate(faults)]
    return [p for found in parallel(jobs) for p in found], len(jobs)


class SwapsTest(WorldsTest):
    """A test case whose save swaps run under the shim, built once for the class; `driver` is
    the headless driver's path."""
    driver = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.shim_dir, cls.shim = build_shim(FS_FAULTS)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shim_dir, True)
        super().tearDownClass()

    def case(self, placement, fs, command):
        return Case(self.tmp, self.shim, self.driver, placement, fs, command)

    def assert_every_fault_holds(self, cases):
        problems, tried = every_fault(cases)
        if problems:
            self.fail(f"{len(problems)} problems in {tried} faults:\n" + "\n".join(problems))
