"""The contract between the native side and the page: every command the page invokes, run for
real through the headless driver on a small world (a clean image mastered by genisoimage, a PPF
patch, a stand-in emulator, a local release server, a local lobby), and each success reply held
to the reply the page declares for it (ui/src/shell/commands.ts with types.ts, read by the
TypeScript compiler in check-replies.mjs): the same keys in the same order, each value of the
declared JSON type. A key renamed on either side, or a value written as another type, fails it.

    python3 replies_test.py BUILD_DIR/tools/qv-dispatch
"""
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import image_fixtures as fx
from fake_lobby import FakeLobby
from feedtest import MANIFEST, STATS, clean_environment, start_driver
from release_server import ReleaseServer

DRIVER = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check-replies.mjs")

# Records its start beside itself, as the launcher's stand-ins for Windows programs do.
STARTS_AND_RECORDS = b"""#!/bin/sh
touch "$0.started"
"""
SAVE_FILES = ["FFTA.sys", "ICON0.PNG", "PARAM.SFO", "PIC1.PNG"]


def node(*args):
    return subprocess.run(["node", CHECK, *args], cwd=HERE, capture_output=True, text=True)


def declared_shapes():
    run = node("--declared")
    if run.returncode != 0:
        raise RuntimeError(run.stderr)
    return json.loads(run.stdout)


def sample(shape):
    """A value of `shape` that is not null (the first literal, a text, a flag, ...)."""
    kinds = [t for t in shape["types"] if t != "null"]
    if shape.get("literals"):
        return shape["literals"][0]
    return {"string": "Ramza", "boolean": True, "number": 7}[kinds[0]]


def package():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Quorvale 1.2/FFT_Quorvale.ppf", fx.ppf([(0x8000, b"QV")]))
        for name in SAVE_FILES:
            z.writestr("Quorvale 1.2/SAVEDATA/ULUS10297FFT0000/" + name, name.encode() * 10)
    return buffer.getvalue()


def installed(path, body=STARTS_AND_RECORDS):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(body)
    os.chmod(path, 0o755)
    return path


class ReplyRecords(unittest.TestCase):
    def setUp(self):
        self.server = ReleaseServer().start()
        self.addCleanup(self.server.stop)
        self.root = tempfile.mkdtemp(prefix="qv-contract-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.profile = os.path.join(self.root, "profile")
        self.documents = os.path.join(self.profile, "Documents")
        os.makedirs(self.documents)
        programs = os.path.join(self.root, "programs")
        self.exe = installed(os.path.join(programs, "PPSSPP", "PPSSPPWindows64.exe"))
        memstick = os.path.join(self.root, "memstick")
        os.makedirs(os.path.join(memstick, "PSP", "SYSTEM"))
        with open(os.path.join(memstick, "PSP", "SYSTEM", "ppsspp.ini"), "w") as f:
            f.write("[Network]\nEnableWlan = False\n[SystemParam]\nNickName = Ramza\n"
                    "MacAddress = 12:34:56:78:9a:bc\n")
        with open(os.path.join(programs, "PPSSPP", "installed.txt"), "w", encoding="utf-8") as f:
            f.write("\ufeff" + memstick)
        self.env = clean_environment(PATH="/usr/bin:/bin", ProgramFiles=programs,
                                     USERPROFILE=self.profile,
                                     LOCALAPPDATA=os.path.join(self.root, "local"))

    def publish(self):
        body = package()
        installer = STARTS_AND_RECORDS + b"# the launcher's next installer\n"
        self.server.route("/files/p.zip", body)
        self.server.route("/setup_0.14.exe", installer)
        self.server.route(STATS, json.dumps({"players": [{"t": 1, "n": 2}]}))
        self.server.route(MANIFEST, json.dumps({
            "patch": {"version": "1.2", "channel": "beta", "url": self.server.url + "/files/p.zip",
                      "zip_md5": hashlib.md5(body).hexdigest(), "patched_iso_md5": "feedface",
                      "notes": ["Faster menus"], "notes_url": "https://quorvale.example/1.2"},
            "installer": {"version": "0.14", "url": self.server.url + "/setup_0.14.exe",
                          "md5": hashlib.md5(installer).hexdigest()}}))

    def replies(self, shapes):
        """Command name -> its success reply, for every command the page invokes."""
        image = fx.make_game_image(self.documents, "fft.iso")
        patch = os.path.join(self.root, "mine.ppf")
        with open(patch, "wb") as f:
            f.write(fx.ppf([(fx.find(image, b"PSF\x00") + 100, b"QV")], description="Mine"))
        self.publish()
        d = start_driver(self, DRIVER, fx.clean_options(image) +
                         ["--release-server", self.server.url], env=dict(self.env))
        out = {}

        def ok(cmd, args=None):
            reply = d.call(cmd, args)
            self.assertIn("ok", reply, f"{cmd}: {reply}")
            out[cmd] = reply["ok"]
            return reply["ok"]

        every_field_set = {key: sample(shape) for key, shape in shapes["get_state"]["keys"]}
        ok("set_state", {"next": every_field_set})
        ok("get_state")
        ok("flash_window", {"on": True})

        ok("verify_iso", {"path": image})
        ok("scan_for_isos")
        ok("read_patch", {"path": patch})
        out_path = ok("suggest_output_path", {"label": "1.2 Beta"})
        ok("patch_game", {"isoPath": image, "ppfPath": patch, "outPath": out_path,
                          "expectedMd5": None})

        ok("set_ppsspp_path", {"path": self.exe})
        ok("configure_ppsspp", {"nickname": "Ramza"})
        ok("ppsspp_status")
        ok("launch_ppsspp", {"isoPath": out_path})
        ok("game_state")
        ok("ensure_ppsspp")

        ok("check_for_update")
        ok("fetch_stats")
        package_info = ok("download_patch_package")
        source = package_info["savedataDir"]
        ok("find_savedata_dir", {"root": package_info["packageDir"]})
        ok("install_savedata", {"sourceSavedata": source})
        ok("install_savedata", {"sourceSavedata": source})  # backs the first one up
        ok("check_savedata", {"sourceSavedata": source})
        backups = ok("list_save_backups")
        self.assertTrue(backups, "a backup to restore")
        ok("restore_save_backup", {"path": backups[0]["path"]})
        ok("record_save_reset", {"version": "1.2"})
        ok("record_save_reset_if_current")

        with FakeLobby() as lobby:
            ok("lobby_connect", {"address": lobby.address, "nickname": "Ramza"})
            lobby.accept().recv_line()  # the hello
            ok("lobby_send", {"message": {"type": "ping"}})
            ok("lobby_disconnect")

        installer = ok("download_launcher_update")
        ok("apply_launcher_update", {"installer": installer})
        self.assertEqual(d.proc.wait(30), 0)

        quitting = start_driver(self, DRIVER, env=dict(self.env))
        reply = quitting.call("quit_app")
        self.assertIn("ok", reply, reply)
        out["quit_app"] = reply["ok"]
        self.assertEqual(quitting.proc.wait(30), 0)
        return out

    def test_every_reply_is_what_the_page_declares(self):
        shapes = declared_shapes()
        replies = self.replies(shapes)
        path = os.path.join(self.root, "replies.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(replies, f)
        run = node(path)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_the_check_finds_a_key_renamed_or_a_type_changed(self):
        shapes = declared_shapes()
        iso = {"path": "/g/fft.iso", "fileName": "fft.iso", "folder": "/g", "size": 1,
               "status": "clean", "message": "m", "md5": None, "discId": "ULUS-10297"}
        cases = {
            "fileName renamed": (dict((("filename" if k == "fileName" else k), v)
                                      for k, v in iso.items()),
                                 ["verify_iso.filename: not declared",
                                  "verify_iso.fileName: declared, missing"]),
            "size as text": ({**iso, "size": "1"},
                             ['verify_iso.size: string "1", declared number']),
            "an unknown status": ({**iso, "status": "patched"},
                                  ['verify_iso.status: "patched", declared one of '
                                   '["clean","modified","unrecognized"]']),
            "keys reordered": ({"fileName": "fft.iso", **iso},
                               ["verify_iso: keys in the order " + ", ".join(
                                   ["fileName", "path"] + list(iso)[2:]) + ", declared " +
                                ", ".join(iso)]),
        }
        for case, (reply, faults) in cases.items():
            with self.subTest(case):
                path = os.path.join(self.root, "replies.json")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump({name: None for name in shapes} | {"verify_iso": reply}, f)
                run = node(path)
                self.assertEqual(run.returncode, 1)
                self.assertEqual([line for line in run.stdout.splitlines()
                                  if line.startswith("verify_iso")], faults)


if __name__ == "__main__":
    unittest.main()
