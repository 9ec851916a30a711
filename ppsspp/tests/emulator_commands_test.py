"""The emulator commands end to end through the headless driver, on a temporary profile with
fake console programs and a fake emulator that records how it was started."""
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

from fakeconsole import FakeConsole, crlf
from flushes import published, traced, unflushed_folders
from qvdriver import Driver

DRIVER = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tools/qv-dispatch"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
BOM = "\ufeff"

NETPLAY_KEYS = [
    "EnableWlan", "EnableAdhocServer", "proAdhocServer", "AdhocServerRelayMode", "PortOffset",
    "MinTimeout", "ForcedFirstConnect", "EnableUPnP", "UPnPUseOriginalPort",
    "AllowSpeedControlWhileConnected", "EnableNetworkChat", "ChatButtonPosition",
    "ChatScreenPosition", "EnableQuickChat",
]

# Records its argument count and arguments, one per line, beside itself.
FAKE_EMULATOR = """#!/bin/sh
out="$(dirname "$0")/launched.$$"
{ echo "$#"; for a in "$@"; do echo "$a"; done; } > "$out.tmp" && mv "$out.tmp" "$out"
"""


class EmulatorCommands(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qv-emu-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.home = self.path("home")
        os.makedirs(os.path.join(self.home, "Documents"))
        self.console = FakeConsole(self.path("console"))
        self.env = self.console.env({
            "PATH": "/usr/bin:/bin",
            "HOME": self.tmp,
            "LOCALAPPDATA": self.path("local"),
            "USERPROFILE": self.home,
        })

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def driver(self, trace=None):
        """A driver; with `trace`, one whose flushes and renames strace writes to that file."""
        exe, options = traced(DRIVER, [], trace) if trace else (DRIVER, [])
        d = Driver(exe, env=self.env, options=options)
        self.addCleanup(d.__exit__)
        return d

    def install_emulator(self, folder_var="ProgramFiles", memstick=None):
        """A fake emulator in the program folder named by `folder_var`; `memstick` is written
        to its installed.txt as the emulator does (byte-order mark, no line ending)."""
        base = self.path("programs", folder_var)
        self.env[folder_var] = base
        folder = os.path.join(base, "PPSSPP")
        os.makedirs(folder)
        exe = os.path.join(folder, "PPSSPPWindows64.exe")
        with open(exe, "w") as f:
            f.write(FAKE_EMULATOR)
        os.chmod(exe, 0o755)
        if memstick is not None:
            os.makedirs(memstick, exist_ok=True)
            with open(os.path.join(folder, "installed.txt"), "w", encoding="utf-8") as f:
                f.write(BOM + memstick)
        return exe

    def launches(self, folder, count, timeout=10):
        """The argument lists of the fake emulator's runs, once `count` have been recorded."""
        deadline = time.time() + timeout
        while True:
            runs = sorted(n for n in os.listdir(folder)
                          if n.startswith("launched.") and not n.endswith(".tmp"))
            if len(runs) >= count or time.time() > deadline:
                break
            time.sleep(0.02)
        out = []
        for name in runs:
            with open(os.path.join(folder, name)) as f:
                lines = f.read().split("\n")[:-1]
            out.append(lines[1:1 + int(lines[0])])
        return out

    def test_nothing_installed(self):
        d = self.driver()
        d.ok("set_state", {"next": {"ppssppExe": self.path("gone", "PPSSPPWindows64.exe")}})
        root = os.path.join(self.home, "Documents", "PPSSPP")
        request = d.send("ppsspp_status")
        self.assertEqual(d.raw(request), '{"id":%d,"ok":%s}' % (request, json.dumps({
            "installed": False,
            "executable": None,
            "memstick": root,
            "iniPath": os.path.join(root, "PSP", "SYSTEM", "ppsspp.ini"),
            "configured": False,
            "savedataPath": os.path.join(root, "PSP", "SAVEDATA"),
            "nickname": None,
            "settingsDrift": [],
            "savedataInstalled": False,
            "memstickConfirmed": False,
            "executableChosen": False,
        }, separators=(",", ":"))))
        self.assertEqual(
            d.err("launch_ppsspp"),
            "Couldn't find PPSSPP. If it's installed somewhere unusual, use \"Locate PPSSPP\" "
            "on the main screen to point the launcher at it.")
        self.assertEqual(
            d.err("configure_ppsspp", {"nickname": "Ramza"}),
            "PPSSPP hasn't been run yet, so there's no configuration file to update.\n"
            "Start PPSSPP once and close it, then try again.\n("
            + os.path.join(root, "PSP", "SYSTEM", "ppsspp.ini") + ")")
        self.assertNotIn("powershell", [c[0] for c in self.console.calls()])

    def test_configure_real_settings_file(self):
        stick = self.path("stick")
        exe = self.install_emulator(memstick=stick)
        ini = os.path.join(stick, "PSP", "SYSTEM", "ppsspp.ini")
        os.makedirs(os.path.dirname(ini))
        shutil.copy(os.path.join(FIXTURES, "real_2022_Sejoslaw_ppsspp.ini"), ini)
        trace = self.path("trace")
        d = self.driver(trace)

        status = d.ok("ppsspp_status")
        self.assertEqual(status["executable"], exe)
        self.assertEqual(status["memstick"], stick)
        self.assertTrue(status["memstickConfirmed"])
        self.assertTrue(status["configured"])
        self.assertEqual(status["nickname"], "Seia")
        self.assertEqual(status["settingsDrift"], [
            "EnableWlan", "proAdhocServer", "AdhocServerRelayMode", "PortOffset",
            "ForcedFirstConnect", "AllowSpeedControlWhileConnected", "EnableNetworkChat"])
        self.assertFalse(status["executableChosen"])

        self.assertEqual(d.ok("configure_ppsspp", {"nickname": "  Ramza [Heretic]=\n"}), [])
        status = d.ok("ppsspp_status")
        self.assertEqual(status["nickname"], "Ramza Heretic")
        self.assertEqual(status["settingsDrift"], [])
        with open(ini, "rb") as f:
            merged = f.read().decode("utf-8")
        self.assertTrue(merged.startswith(BOM + "[General]\n"))
        self.assertEqual(sorted(os.listdir(os.path.dirname(ini))),
                         ["ppsspp.ini", "ppsspp.ini.qv-lock"])
        # On the disk before the reply: flushed under its private name, then its folder.
        self.assertEqual(d.close(), 0)
        self.assertTrue(published(trace, ini))
        self.assertEqual(unflushed_folders(trace), [])

    def test_configure_failure_keeps_the_file(self):
        stick = self.path("stick")
        self.install_emulator(memstick=stick)
        ini = os.path.join(stick, "PSP", "SYSTEM", "ppsspp.ini")
        os.makedirs(os.path.dirname(ini))
        with open(ini, "wb") as f:
            f.write(b"[SystemParam]\nNickName = Ram\xe9za\n")
        d = self.driver()
        self.assertTrue(d.err("configure_ppsspp", {"nickname": "x"}).startswith(
            "Could not update PPSSPP's settings: "))
        with open(ini, "rb") as f:
            self.assertEqual(f.read(), b"[SystemParam]\nNickName = Ram\xe9za\n")
        self.assertIn("invalid args `nickname`",
                      d.err("configure_ppsspp", {"nickname": None}))

    def test_launch_passes_the_image_as_the_only_argument(self):
        exe = self.install_emulator("LOCALAPPDATA")
        folder = os.path.dirname(exe)
        d = self.driver()
        self.assertIsNone(d.ok("launch_ppsspp", {"isoPath": "/games/FFT WotL (patched).iso"}))
        self.assertEqual(self.launches(folder, 1), [["/games/FFT WotL (patched).iso"]])
        self.assertIsNone(d.ok("launch_ppsspp", {"isoPath": ""}))
        self.assertIsNone(d.ok("launch_ppsspp", {"isoPath": None}))
        self.assertIsNone(d.ok("launch_ppsspp"))
        runs = self.launches(folder, 4)
        self.assertEqual(sorted(runs, key=len), [[], [], [], ["/games/FFT WotL (patched).iso"]])
        self.assertEqual(d.close(), 0)

    def test_launch_failure(self):
        exe = self.install_emulator()
        os.chmod(exe, 0o644)
        d = self.driver()
        d.ok("set_state", {"next": {"ppssppExe": exe}})
        self.assertEqual(d.err("launch_ppsspp", {"isoPath": "x.iso"}),
                         "Could not start PPSSPP: Permission denied (os error 13)")

    def test_choosing_the_executable(self):
        self.install_emulator()
        chosen = self.path("portable", "PPSSPPWindows.exe")
        notes = self.path("portable", "notes.txt")
        os.makedirs(os.path.dirname(chosen))
        for p in (chosen, notes):
            open(p, "w").close()
        d = self.driver()
        d.ok("set_state", {"next": {"nickname": "Agrias", "patchVersion": "1.2"}})

        missing = self.path("nowhere", " PPSSPPWindows64.exe ")
        self.assertEqual(d.err("set_ppsspp_path", {"path": missing}),
                         "There's no file at " + missing + ".")
        self.assertEqual(
            d.err("set_ppsspp_path", {"path": notes}),
            "notes.txt doesn't look like PPSSPP. Pick PPSSPPWindows64.exe or "
            "PPSSPPWindows.exe from the folder PPSSPP is installed in.")
        self.assertIsNone(d.ok("get_state")["ppssppExe"])

        status = d.ok("set_ppsspp_path", {"path": chosen})
        self.assertEqual(status["executable"], chosen)
        self.assertTrue(status["executableChosen"])
        state = d.ok("get_state")
        self.assertEqual((state["ppssppExe"], state["nickname"], state["patchVersion"]),
                         (chosen, "Agrias", "1.2"))

        status = d.ok("set_ppsspp_path", {"path": " \t "})
        self.assertEqual(status["executable"],
                         self.path("programs", "ProgramFiles", "PPSSPP", "PPSSPPWindows64.exe"))
        self.assertFalse(status["executableChosen"])
        state = d.ok("get_state")
        self.assertIsNone(state["ppssppExe"])
        self.assertEqual(state["nickname"], "Agrias")

    def test_choice_that_cannot_be_saved(self):
        chosen = self.path("PPSSPPWindows64.exe")
        open(chosen, "w").close()
        open(self.path("blocked"), "w").close()
        self.env["LOCALAPPDATA"] = self.path("blocked")  # a file: no data folder below it
        d = self.driver()
        self.assertTrue(d.err("set_ppsspp_path", {"path": chosen}).startswith(
            "Couldn't save that: "))

    def test_emulator_found_through_the_registry_and_a_running_process(self):
        exe = self.install_emulator()
        del self.env["ProgramFiles"]
        key = "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PPSSPP_is1"
        self.console.reply("reg", ["query", key, "/v", "InstallLocation"], crlf(
            "", "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
            "\\PPSSPP_is1", "    InstallLocation    REG_SZ    " + os.path.dirname(exe) + "\\",
            ""))
        d = self.driver()
        self.assertEqual(d.ok("ppsspp_status")["executable"], exe)

    def test_game_state(self):
        d = self.driver()
        self.assertEqual(d.ok("game_state"), {"running": False, "inSession": False})
        self.assertIs(d.ok("game_running"), False)
        self.assertNotIn("netstat", [c[0] for c in self.console.calls()])

        self.console.reply("tasklist", ["/FI", "IMAGENAME eq PPSSPPWindows64.exe", "/NH"], crlf(
            "", "PPSSPPWindows64.exe           4312 Console                    1    215,332 K"))
        header = crlf("", "Active Connections", "",
                      "  Proto  Local Address          Foreign Address        State           PID")
        self.console.reply("netstat", ["-ano"], header + crlf(
            "  TCP    192.168.1.5:50123      203.0.113.9:27400      ESTABLISHED     4312",
            "  TCP    192.168.1.5:50124      203.0.113.9:27312      ESTABLISHED     999",
            "  TCP    [::]:50125             [2001:db8::7]:27312    ESTABLISHED     4312"))
        request = d.send("game_state")
        self.assertEqual(d.raw(request),
                         '{"id":%d,"ok":{"running":true,"inSession":true}}' % request)
        self.assertIs(d.ok("game_running"), True)

    def test_game_seen_through_a_process_list_with_unicode_gaps(self):
        """A console whose code page maps its column gaps to an ideographic space, a no-break
        space or a figure space: the running game and its session are still seen."""
        self.console.reply("tasklist", ["/FI", "IMAGENAME eq PPSSPPWindows64.exe", "/NH"], crlf(
            "", "PPSSPPWindows64.exe\u3000\u30004312\u3000Console\u30001\u3000215,332 K"))
        self.console.reply("tasklist", ["/FI", "IMAGENAME eq PPSSPPWindows.exe", "/NH"], crlf(
            "", "PPSSPPWindows.exe\u00a0\u00a0 77 Console    1    90,000 K"))
        self.console.reply("netstat", ["-ano"], crlf(
            "", "Active Connections", "",
            "\u2007TCP\u2007192.168.1.5:50124\u2007203.0.113.9:27312\u2007ESTABLISHED\u200777"))
        d = self.driver()
        self.assertIs(d.ok("game_running"), True)
        self.assertEqual(d.ok("game_state"), {"running": True, "inSession": True})

    def test_hung_console_programs_are_no_answer(self):
        """A "tasklist" that never answers for one name, and for the other prints its line
        but leaves a child holding the output open: both are ended after the time limit and
        count as no answer, so the window is never frozen for good."""
        hung = self.path("hung")
        os.makedirs(hung)
        tasklist = os.path.join(self.console.bin, "tasklist")
        os.remove(tasklist)
        with open(tasklist, "w") as f:
            f.write(HUNG_TASKLIST)
        os.chmod(tasklist, 0o755)
        self.env["QV_HUNG"] = hung
        status, state = self.driver(), self.driver()
        requests = [(status, status.send("ppsspp_status")), (state, state.send("game_state"))]
        replies = [d.reply(r, timeout=120) for d, r in requests]
        self.assertFalse(replies[0]["ok"]["installed"])
        self.assertEqual(replies[1]["ok"], {"running": False, "inSession": False})
        self.assertNotIn("netstat", [c[0] for c in self.console.calls()])
        with open(os.path.join(hung, "pids")) as f:
            pids = f.read().split()
        self.assertEqual(len(pids), 6)  # two calls from each command, one with a child
        for pid in pids:
            self.assertTrue(ended(pid), f"process {pid} still runs")


# Never answers for the 64-bit emulator; for the other prints a process line, then leaves a
# child holding standard output open. Records the process ids that must be ended.
HUNG_TASKLIST = """#!/bin/sh
case "$2" in
  *64.exe) echo $$ >> "$QV_HUNG/pids"; exec sleep 120 ;;
esac
echo $$ >> "$QV_HUNG/pids"
sleep 120 &
echo $! >> "$QV_HUNG/pids"
printf 'PPSSPPWindows.exe              200 Console    1    1,000 K\r\n'
"""


def ended(pid, timeout=5):
    """Whether the process is gone (or a zombie nobody has reaped yet) within `timeout`."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


if __name__ == "__main__":
    unittest.main()
