"""Several launchers on one data folder and one memory stick at once (a second window, or the
page and a task): real driver processes hammering "state.json" and "ppsspp.ini", every reply
checked. A reader must see the old or the new whole file, never a torn one; a save must never
fail because another launcher moved its temporary file away; a read-change-write must never
put back what another launcher had just replaced."""
import json
import os
import shutil
import sys
import tempfile
import threading
import unittest

from qvdriver import Driver, environment

DRIVER = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tools/qv-dispatch"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
FIELDS = ["cleanIso", "patchedIso", "packageDir", "patchVersion", "nickname", "lobbyAddress",
          "limitRepeatChallenges", "soundsEnabled", "musicEnabled", "ppssppExe", "saveResetFor",
          "lobbyMusicEnabled", "chatFilter"]
FLAGS = {"limitRepeatChallenges", "soundsEnabled", "musicEnabled", "lobbyMusicEnabled",
         "chatFilter"}


def record(tag, flag=True):
    """A record whose every field comes from one write: texts carry `tag`."""
    return {key: flag if key in FLAGS else f"{key}-{tag}" for key in FIELDS}


def run_all(driver, requests):
    """Sends every (command, args) at once, then returns the replies in request order."""
    ids = [driver.send(cmd, args) for cmd, args in requests]
    return [driver.reply(i, timeout=120) for i in ids]


def in_parallel(jobs):
    """Runs each function on its own thread; returns their results in order."""
    results = [None] * len(jobs)

    def run(i):
        results[i] = jobs[i]()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


class SharedFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qv-shared-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.profile = os.path.join(self.tmp, "profile")
        os.makedirs(os.path.join(self.profile, "Documents"))
        os.makedirs(os.path.join(self.tmp, "nothing-on-path"))
        self.env = environment({
            "PATH": os.path.join(self.tmp, "nothing-on-path"),
            "LOCALAPPDATA": os.path.join(self.tmp, "local"),
            "USERPROFILE": self.profile,
            "ProgramFiles": None, "ProgramW6432": None, "ProgramFiles(x86)": None,
            "OneDrive": None, "OneDriveConsumer": None, "OneDriveCommercial": None,
        })
        self.data_dir = os.path.join(self.tmp, "local", "Quorvale")

    def launchers(self, count, env=None):
        drivers = [Driver(DRIVER, env=env or self.env) for _ in range(count)]
        for d in drivers:
            self.addCleanup(d.__exit__)
        return drivers

    def assert_no_temporary_files(self, folder, keep):
        self.assertEqual(sorted(n for n in os.listdir(folder) if n not in keep), [])

    def test_whole_record_writers_and_readers(self):
        first, second = self.launchers(2)
        first.ok("set_state", {"next": record("seed")})

        def hammer(d, name):
            requests = []
            for k in range(800):
                requests.append(("set_state", {"next": record(f"{name}{k}", k % 2 == 0)}))
                if k % 2:
                    requests.append(("get_state", {}))
            return requests, run_all(d, requests)

        for requests, replies in in_parallel([lambda: hammer(first, "a"),
                                              lambda: hammer(second, "b")]):
            failed = [r["err"] for r in replies if "err" in r]
            self.assertEqual(failed, [], f"{len(failed)} of {len(replies)} calls failed")
            for (cmd, _), reply in zip(requests, replies):
                if cmd == "get_state":
                    state = reply["ok"]
                    tag = (state["cleanIso"] or "").removeprefix("cleanIso-")
                    self.assertEqual(state, record(tag, state["soundsEnabled"]),
                                     "a torn or default record was read")
        self.assert_no_temporary_files(self.data_dir, {"state.json", "state.json.lock"})

    def test_read_change_write_keeps_what_another_launcher_wrote(self):
        writer, *resetters = self.launchers(3)
        writer.ok("set_state", {"next": record("seed")})
        rounds = 300

        def write_and_read_back():
            requests = []
            for k in range(rounds):
                requests.append(("set_state", {"next": record(f"w{k}")}))
                requests.append(("get_state", {}))
            return requests, run_all(writer, requests)

        def reset(d, name):
            return run_all(d, [("record_save_reset", {"version": f"{name}{j}"})
                               for j in range(rounds)])

        (requests, replies), *resets = in_parallel(
            [write_and_read_back] + [lambda d=d, n=n: reset(d, n)
                                     for n, d in zip("xy", resetters)])
        for replies_of_one in resets:
            self.assertEqual([r for r in replies_of_one if "ok" not in r], [])
        stale = []
        for k in range(rounds):
            set_reply, get_reply = replies[2 * k], replies[2 * k + 1]
            self.assertIn("ok", set_reply)
            # Resets change only saveResetFor, so the record just written must still be there.
            state = dict(get_reply["ok"])
            state["saveResetFor"] = record(f"w{k}")["saveResetFor"]
            if state != record(f"w{k}"):
                stale.append((k, get_reply["ok"]["nickname"]))
        self.assertEqual(stale, [], "a reset wrote back a record it had read before a save")

    def test_settings_file_configured_by_several_launchers(self):
        ini = os.path.join(self.profile, "Documents", "PPSSPP", "PSP", "SYSTEM", "ppsspp.ini")
        os.makedirs(os.path.dirname(ini))
        shutil.copy(os.path.join(FIXTURES, "real_2022_Sejoslaw_ppsspp.ini"), ini)
        drivers = self.launchers(3)
        names = ["Ramza", "Delita", "Agrias"]
        drivers[0].ok("configure_ppsspp", {"nickname": names[0]})

        def hammer(d, name):
            requests = []
            for _ in range(120):
                requests.append(("configure_ppsspp", {"nickname": name}))
                requests.append(("ppsspp_status", {}))
            return run_all(d, requests)

        for replies in in_parallel([lambda d=d, n=n: hammer(d, n)
                                    for d, n in zip(drivers, names)]):
            failed = [r["err"] for r in replies if "err" in r]
            self.assertEqual(failed, [], f"{len(failed)} of {len(replies)} calls failed")
            for reply in replies:
                value = reply["ok"]
                if isinstance(value, list):
                    self.assertEqual(value, [])
                else:
                    self.assertTrue(value["configured"])
                    self.assertEqual(value["settingsDrift"], [], "a torn settings file was read")
                    self.assertIn(value["nickname"], names, "a torn settings file was read")

        # The shared file is exactly what one launcher alone makes of the original.
        drivers[0].ok("configure_ppsspp", {"nickname": "Final"})
        alone_profile = os.path.join(self.tmp, "alone")
        alone_ini = os.path.join(alone_profile, "Documents", "PPSSPP", "PSP", "SYSTEM",
                                 "ppsspp.ini")
        os.makedirs(os.path.dirname(alone_ini))
        shutil.copy(os.path.join(FIXTURES, "real_2022_Sejoslaw_ppsspp.ini"), alone_ini)
        alone, = self.launchers(1, dict(self.env, USERPROFILE=alone_profile))
        alone.ok("configure_ppsspp", {"nickname": "Final"})
        with open(ini, "rb") as shared, open(alone_ini, "rb") as expected:
            self.assertEqual(shared.read(), expected.read())
        self.assert_no_temporary_files(os.path.dirname(ini), {"ppsspp.ini", "ppsspp.ini.qv-lock"})


if __name__ == "__main__":
    unittest.main()
