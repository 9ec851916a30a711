"""The headless driver with the core commands: settings, window commands, failures, exits."""

import json
import os
import sys
import unittest

from qvdriver import Driver

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tools/qv-dispatch"

DEFAULT_RECORD = (
    '{"cleanIso":null,"patchedIso":null,"packageDir":null,"patchVersion":null,'
    '"nickname":null,"lobbyAddress":null,"limitRepeatChallenges":null,"soundsEnabled":null,'
    '"musicEnabled":null,"ppssppExe":null,"saveResetFor":null,"lobbyMusicEnabled":null,'
    '"chatFilter":null}'
)


class CoreCommands(unittest.TestCase):
    def test_settings_round_trip_through_the_file(self):
        with Driver(BINARY) as d:
            self.assertEqual(d.call("get_state")["ok"], json.loads(DEFAULT_RECORD))
            self.assertFalse(os.path.exists(os.path.join(d.home, "Quorvale")))
            self.assertEqual(d.call("set_state", {"next": {"nickname": "Agrias ✦"}}), {"id": 2, "ok": None})
            path = os.path.join(d.home, "Quorvale", "state.json")
            with open(path, "rb") as f:
                text = f.read().decode("utf-8")
            lines = text.split("\n")
            self.assertEqual(len(lines), 15)
            self.assertEqual(lines[5], '  "nickname": "Agrias ✦",')
            self.assertEqual(lines[13], '  "chatFilter": null')
            self.assertFalse(text.endswith("\n"))
            self.assertEqual(d.call("get_state")["ok"]["nickname"], "Agrias ✦")
            self.assertEqual(d.finish(), 0)

    def test_failures_are_worded_exactly(self):
        cases = [
            ("get_statE", {}, "Command get_statE not found"),
            ("flash_window", {}, "invalid args `on` for command `flash_window`: command flash_window missing required key on"),
            ("flash_window", {"on": "true"}, 'invalid args `on` for command `flash_window`: invalid type: string "true", expected a boolean'),
            ("set_state", {"next": None}, "invalid args `next` for command `set_state`: invalid type: null, expected struct LauncherState"),
            ("set_state", {"next": [None] * 14}, "invalid args `next` for command `set_state`: invalid length 14, expected fewer elements in array"),
            ("set_state", {"next": {"musicEnabled": 1}}, "invalid args `next` for command `set_state`: invalid type: integer `1`, expected a boolean"),
        ]
        with Driver(BINARY) as d:
            for cmd, args, text in cases:
                with self.subTest(cmd=cmd, args=args):
                    self.assertEqual(d.call(cmd, args)["err"], text)
            self.assertEqual(d.finish(), 0)

    def test_flash_window_replies_null_without_a_window(self):
        with Driver(BINARY) as d:
            self.assertEqual(d.call("flash_window", {"on": True})["ok"], None)
            self.assertEqual(d.call("flash_window", {"on": False})["ok"], None)
            self.assertEqual(d.finish(), 0)

    def test_quit_app_replies_then_exits_with_zero_and_writes_nothing(self):
        with Driver(BINARY) as d:
            first = d.send("quit_app")
            d.send("get_state")  # never answered: the program has ended
            self.assertEqual(d.finish(), 0)
            self.assertEqual(d.replies, {first: {"id": first, "ok": None}})
            self.assertFalse(os.path.exists(os.path.join(d.home, "Quorvale")))

    def test_bad_option_is_refused(self):
        with Driver(BINARY, options=["--clean-image-size", "lots"]) as d:
            self.assertEqual(d.finish(), 2)
            self.assertIn("--clean-image-size", d.stderr)


if __name__ == "__main__":
    unittest.main()
