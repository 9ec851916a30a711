"""The commands that write the player's files, each as a scenario on a fresh world: the old
files it lays down, its request, the files it writes (its units) and the folders it writes in.
Shared by the tests that kill these commands and those that lay look-alike names beside their
files.
"""
import hashlib
import io
import json
import os
import random
import shutil
import tempfile
import unittest
import zipfile

import image_fixtures as fx
from feedtest import clean_environment
from qvdriver import Driver
from release_server import ReleaseServer, make_test_ca

SOURCE_DIR = os.path.dirname(os.path.abspath(__file__))
INI_FIXTURE = os.path.join(SOURCE_DIR, "..", "..", "ppsspp", "tests", "fixtures",
                           "real_2022_Sejoslaw_ppsspp.ini")
SAVE = "ULUS10297FFT0000"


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
    driver = None  # the headless driver's path, set by the test that runs the scenarios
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
        with Driver(self.driver, env=world.env) as d:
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
        # PSP, beside SAVEDATA: where the next save is made and the earlier one moved aside.
        return [world.savedata, os.path.dirname(world.savedata), world.data_dir, world.backups]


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




def listed_by_emulator(world):
    """The folders of SAVEDATA the emulator lists as this game's saves (it lists every folder
    whose name begins with the game's id)."""
    if not os.path.isdir(world.savedata):
        return []
    return sorted(n for n in os.listdir(world.savedata) if n.startswith(SAVE))


def download_scenarios(test):
    """The three downloading commands over one release server, which stops when `test` ends."""
    release = ReleaseFiles(tempfile.mkdtemp(prefix="release", dir=test.tmp))
    test.addCleanup(release.stop)
    return [DownloadPatchPackage(release), DownloadLauncherUpdate(release), EnsurePpsspp(release)]


class WorldsTest(unittest.TestCase):
    """A test case whose worlds lie below one folder of its own, `tmp`, removed at the end. With
    `in_memory`, that folder is on a memory file system where there is one (/dev/shm), for tests
    that run the driver thousands of times and take the file system's behaviour from a shim."""
    prefix = "qv-worlds-"
    in_memory = False

    @classmethod
    def setUpClass(cls):
        folder = None
        if cls.in_memory and os.access("/dev/shm", os.W_OK):
            folder = "/dev/shm"
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix=cls.prefix, dir=folder))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)


class EveryWritingCommand(WorldsTest):
    """One test for each command that writes the player's files: `self.check(scenario)`."""

    def test_set_state(self):
        self.check(SetState())

    def test_configure_ppsspp(self):
        self.check(ConfigurePpsspp())

    def test_install_savedata(self):
        self.check(InstallSavedata())

    def test_restore_save_backup(self):
        self.check(RestoreSaveBackup())

    def test_patch_game(self):
        self.check(PatchGame(tempfile.mkdtemp(prefix="image", dir=self.tmp)))

    def test_downloads(self):
        for scenario in download_scenarios(self):
            with self.subTest(scenario.name):
                self.check(scenario)
