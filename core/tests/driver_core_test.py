"""The headless driver with the core commands: settings, window commands, failures, exits."""

import json
import os
import sys
import tempfile
import threading
import unittest

from feedtest import clean_environment
from flushes import published, traced, unflushed_folders
from qvdriver import Driver
from release_server import ReleaseServer

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tools/qv-dispatch"

DEFAULT_RECORD = (
    '{"cleanIso":null,"patchedIso":null,"packageDir":null,"patchVersion":null,'
    '"nickname":null,"lobbyAddress":null,"limitRepeatChallenges":null,"soundsEnabled":null,'
    '"musicEnabled":null,"ppssppExe":null,"saveResetFor":null,"lobbyMusicEnabled":null,'
    '"chatFilter":null}'
)


class CoreCommands(unittest.TestCase):
    def setUp(self):
        self._home = tempfile.TemporaryDirectory(prefix="qv-core-")
        self.home = self._home.name
        self.env = dict(os.environ, LOCALAPPDATA=self.home)

    def tearDown(self):
        self._home.cleanup()

    def test_settings_round_trip_through_the_file(self):
        with Driver(BINARY, env=self.env) as d:
            self.assertEqual(d.raw(d.send("get_state")), '{"id":1,"ok":' + DEFAULT_RECORD + "}")
            self.assertFalse(os.path.exists(os.path.join(self.home, "Quorvale")))
            self.assertEqual(d.raw(d.send("set_state", {"next": {"nickname": "Agrias ✦"}})),
                             '{"id":2,"ok":null}')
            with open(os.path.join(self.home, "Quorvale", "state.json"), "rb") as f:
                text = f.read().decode("utf-8")
            lines = text.split("\n")
            self.assertEqual(len(lines), 15)
            self.assertEqual(lines[5], '  "nickname": "Agrias ✦",')
            self.assertEqual(lines[13], '  "chatFilter": null')
            self.assertFalse(text.endswith("\n"))
            self.assertEqual(d.ok("get_state")["nickname"], "Agrias ✦")
            self.assertEqual(d.close(), 0)

    def test_settings_are_on_the_disk_when_saved(self):
        """state.json is flushed under its private name before the rename that publishes it,
        and its folder after: a power cut after the reply leaves the new record, whole."""
        log = os.path.join(self.home, "trace")
        exe, options = traced(BINARY, [], log)
        with Driver(exe, env=self.env, options=options) as d:
            d.ok("set_state", {"next": {"nickname": "Ramza"}})
            self.assertEqual(d.close(), 0)
        self.assertTrue(published(log, os.path.join(self.home, "Quorvale", "state.json")))
        self.assertEqual(unflushed_folders(log), [])

    def test_failures_are_worded_exactly(self):
        cases = [
            ("get_statE", {}, "Command get_statE not found"),
            ("flash_window", {}, "invalid args `on` for command `flash_window`: command flash_window missing required key on"),
            ("flash_window", {"on": "true"}, 'invalid args `on` for command `flash_window`: invalid type: string "true", expected a boolean'),
            ("set_state", {"next": None}, "invalid args `next` for command `set_state`: invalid type: null, expected struct LauncherState"),
            ("set_state", {"next": [None] * 14}, "invalid args `next` for command `set_state`: invalid length 14, expected fewer elements in array"),
            ("set_state", {"next": {"musicEnabled": 1}}, "invalid args `next` for command `set_state`: invalid type: integer `1`, expected a boolean"),
        ]
        with Driver(BINARY, env=self.env) as d:
            for cmd, args, text in cases:
                with self.subTest(cmd=cmd, args=args):
                    self.assertEqual(d.err(cmd, args), text)
            self.assertEqual(d.close(), 0)
        self.assertFalse(os.path.exists(os.path.join(self.home, "Quorvale")))

    def test_no_depth_of_input_ends_the_driver(self):
        deep = "[" * 1_000_000 + "]" * 1_000_000
        with Driver(BINARY, env=self.env) as d:
            # Arguments decoded whole are refused; keys a command does not know are ignored.
            reply = d.reply(d.send_raw("set_state", '{"next": {"nickname": %s}}' % deep))
            self.assertEqual(
                reply["err"],
                "invalid args `next` for command `set_state`: nested more than 128 levels deep")
            reply = d.reply(d.send_raw("get_state", '{"extra": %s}' % deep))
            self.assertEqual(reply["ok"]["nickname"], None)
            # A request whose id or whole line is that deep is no request.
            d.proc.stdin.write(b'{"id": %s, "cmd": "get_state"}\n' % deep.encode())
            d.proc.stdin.write(deep.encode() + b"\n")
            self.assertEqual(d.ok("lobby_is_connected"), False)
            self.assertEqual(d.close(), 0)
        self.assertFalse(os.path.exists(os.path.join(self.home, "Quorvale")))

    def test_flash_window_replies_null_without_a_window(self):
        with Driver(BINARY, env=self.env) as d:
            self.assertIsNone(d.ok("flash_window", {"on": True}))
            self.assertIsNone(d.ok("flash_window", {"on": False}))
            self.assertEqual(d.close(), 0)

    def test_quit_app_replies_then_exits_with_zero_and_writes_nothing(self):
        with Driver(BINARY, env=self.env) as d:
            first = d.send("quit_app")
            second = d.send("get_state")  # never answered: the program has ended
            self.assertEqual(d.raw(first), '{"id":%d,"ok":null}' % first)
            with self.assertRaises(RuntimeError):
                d.reply(second, timeout=5)
            self.assertEqual(d.close(), 0)
        self.assertFalse(os.path.exists(os.path.join(self.home, "Quorvale")))

    def test_bad_option_is_refused(self):
        with Driver(BINARY, env=self.env, options=["--clean-image-size", "lots"]) as d:
            stderr = d.proc.stderr.read().decode()
            self.assertEqual(d.close(), 2)
            self.assertIn("--clean-image-size", stderr)


class TaskReplies(unittest.TestCase):
    """Task commands reply from their task, so their replies may overtake or trail others."""

    def setUp(self):
        self._home = tempfile.TemporaryDirectory(prefix="qv-tasks-")
        self.env = clean_environment(LOCALAPPDATA=self._home.name)
        self.gate = threading.Event()
        self.server = ReleaseServer()
        self.server.route("/installer/latest.json", body=b"{}", gate=self.gate)
        self.server.start()
        self.options = ["--release-server", self.server.url]

    def tearDown(self):
        self.gate.set()
        self.server.stop()
        self._home.cleanup()

    def test_main_commands_answer_while_a_task_waits(self):
        with Driver(BINARY, env=self.env, options=self.options) as d:
            first = d.send("check_for_update")
            second = d.send("check_for_update")
            state = d.send("get_state")
            d.reply(state)
            self.assertEqual(d.reply_order, [state])
            self.gate.set()
            for rid in (first, second):
                self.assertIn("err", d.reply(rid))  # "{}" is no manifest: each gets its own answer
            self.assertEqual(sorted(d.reply_order[1:]), [first, second])
            self.assertEqual(d.close(), 0)

    def test_end_of_input_waits_for_every_task(self):
        with Driver(BINARY, env=self.env, options=self.options) as d:
            pending = d.send("check_for_update")
            d.proc.stdin.close()
            threading.Timer(0.5, self.gate.set).start()
            self.assertEqual(d.close(), 0)
            self.assertIn("err", d.reply(pending))


if __name__ == "__main__":
    unittest.main()
