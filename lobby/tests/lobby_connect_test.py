"""lobby_connect through the driver: the hello line with the player's MAC address and
nickname, the failure texts, and a connection replacing another."""

import contextlib
import json
import os
import socket
import sys
import tempfile
import unittest

from fake_lobby import FakeLobby, driver_env, first_to_close, wait_events
from qvdriver import Driver

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tools/qv-dispatch"


def write_ini(profile, text):
    """Puts the emulator's settings file where the memory-stick lookup finds it: the PPSSPP
    folder of the profile's Documents."""
    system = os.path.join(profile, "Documents", "PPSSPP", "PSP", "SYSTEM")
    os.makedirs(system, exist_ok=True)
    with open(os.path.join(system, "ppsspp.ini"), "wb") as f:
        f.write(text.encode() if isinstance(text, str) else text)


def closed_port():
    """A port the system just gave out and nothing listens on any more."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class HelloTest(unittest.TestCase):
    INI = "[SystemParam]\r\nNickName = Cloud \r\nMacAddress = 12:34:56:78:9a:bc\r\n"
    # (settings file or None; nickname argument, or "absent"; the hello's mac and nickname)
    CASES = [
        (None, None, "00:00:00:00:00:00", "Player"),
        (None, "absent", "00:00:00:00:00:00", "Player"),
        (INI, None, "12:34:56:78:9a:bc", "Cloud"),
        (INI, "  Ramza  ", "12:34:56:78:9a:bc", "  Ramza  "),
        (INI, " \t ", "12:34:56:78:9a:bc", "Cloud"),
        (INI, "", "12:34:56:78:9a:bc", "Cloud"),
        (None, "\u3000", "00:00:00:00:00:00", "Player"),
        (None, 'Agrias "the" \\ Oaks é', "00:00:00:00:00:00", 'Agrias "the" \\ Oaks é'),
        ("[systemparam]\nmacaddress =\nnickname=\n", None, "", ""),
        ("[Network]\nNickName = Wrong\n[SystemParam]\nNickName = Right\nNickName = Later\n",
         None, "00:00:00:00:00:00", "Right"),
        ("[SystemParam]\nNickName = Cloud\n".encode() + b"\xff\n", None,
         "00:00:00:00:00:00", "Player"),
    ]

    def test_hello_is_the_first_line(self):
        for ini, nickname, mac, name in self.CASES:
            with self.subTest(ini=ini, nickname=nickname), tempfile.TemporaryDirectory() as tmp:
                env = driver_env(tmp)
                if ini is not None:
                    write_ini(env["USERPROFILE"], ini)
                with FakeLobby() as lobby, Driver(BINARY, env=env) as driver:
                    args = {"address": lobby.address}
                    if nickname != "absent":
                        args["nickname"] = nickname
                    request = driver.send("lobby_connect", args)
                    peer = lobby.accept()
                    self.assertEqual(driver.reply(request)["ok"], None)
                    expected = json.dumps(
                        {"mac": mac, "nickname": name, "type": "hello", "version": "0.13.1"},
                        separators=(",", ":"), ensure_ascii=False)
                    self.assertEqual(peer.recv_line().decode(), expected)
                    self.assertIsNone(driver.ok("lobby_send", {"message": {"type": "ping"}}))
                    self.assertEqual(peer.recv_line(), b'{"type":"ping"}')


class ConnectTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.driver = Driver(BINARY, env=driver_env(self.tmp.name))
        self.addCleanup(self.driver.__exit__, None, None, None)

    def test_failure_texts(self):
        port = closed_port()
        refused = (
            f"The lobby at 127.0.0.1:{port} isn't running right now.\n\n"
            "Your connection and settings are fine \u2014 we reached the machine, but nothing "
            "answered on that port. This is on the Quorvale's side and there's nothing to "
            "change here. Try again in a little while.\n\n"
            "Your game is unaffected: the ad-hoc server FFT itself uses is separate, so "
            "anything already arranged still works."
        )
        cases = [
            (f"127.0.0.1:{port}", refused),
            ("lobbyhost", "Couldn't reach the lobby at lobbyhost: invalid socket address"),
            ("", "Couldn't reach the lobby at : invalid socket address"),
            ("127.0.0.1:http", "Couldn't reach the lobby at 127.0.0.1:http: invalid port value"),
            ("localhost:65536", "Couldn't reach the lobby at localhost:65536: invalid port value"),
            ("localhost:-1", "Couldn't reach the lobby at localhost:-1: invalid port value"),
            ("[::1]:", "Couldn't reach the lobby at [::1]:: invalid port value"),
        ]
        for address, text in cases:
            with self.subTest(address):
                self.assertEqual(self.driver.err("lobby_connect", {"address": address}), text)
                self.assertFalse(self.driver.ok("lobby_is_connected"))

    def test_bad_arguments(self):
        self.assertEqual(
            self.driver.err("lobby_connect", {}),
            "invalid args `address` for command `lobby_connect`: "
            "command lobby_connect missing required key address")
        self.assertIn("invalid type", self.driver.err("lobby_connect", {"address": 27400}))
        self.assertIn("invalid args `nickname`",
                      self.driver.err("lobby_connect", {"address": "x:1", "nickname": 5}))

    def test_host_names_are_resolved(self):
        # Only the local hosts file is consulted for this name.
        with FakeLobby() as lobby:
            request = self.driver.send("lobby_connect", {"address": f"localhost:{lobby.port}"})
            peer = lobby.accept()
            self.assertIsNone(self.driver.reply(request)["ok"])
            self.assertIn(b'"type":"hello"', peer.recv_line())

    def test_reconnecting_ends_the_old_connection_silently(self):
        with FakeLobby() as old, FakeLobby() as new:
            request = self.driver.send("lobby_connect", {"address": old.address})
            old_peer = old.accept()
            self.driver.reply(request)
            old_peer.recv_line()
            # The old server keeps the relay busy while the new connection is made.
            old_peer.send(b"".join(b"old %d\n" % i for i in range(20000)))
            wait_events(self.driver, "lobby:message")

            request = self.driver.send("lobby_connect", {"address": new.address})
            new_peer = new.accept()
            self.assertIsNone(self.driver.reply(request)["ok"])
            before_reply = len(self.driver.events())
            # Closed only once both of its tasks have ended: the old reader emits nothing more.
            self.assertTrue(old_peer.wait_closed(), "the old connection stays open")
            with contextlib.suppress(BrokenPipeError, ConnectionResetError):
                old_peer.send(b"old again\n")
            self.assertIn(b'"type":"hello"', new_peer.recv_line())
            new_peer.send(b"new 0\n")
            self.driver.ok("lobby_send", {"message": {"to": "new"}})
            self.assertEqual(new_peer.recv_line(), b'{"to":"new"}')
            old_messages = [e for e in self.driver.events()[:before_reply]
                            if e["event"] == "lobby:message"]
            wait_events(self.driver, "lobby:message", len(old_messages) + 1)
            self.assertEqual(self.driver.close(), 0)
            self.assertEqual(self.driver.events()[before_reply:],
                             [{"event": "lobby:message", "payload": "new 0"}])
            self.assertEqual(self.driver.events("lobby:closed"), [])

    def test_overlapping_connects_keep_one_connection(self):
        with FakeLobby() as first, FakeLobby() as second:
            requests = [self.driver.send("lobby_connect", {"address": lobby.address})
                        for lobby in (first, second)]
            peers = [first.accept(), second.accept()]
            for request in requests:
                self.assertIsNone(self.driver.reply(request)["ok"])
            self.assertTrue(self.driver.ok("lobby_is_connected"))
            # Whichever link was stored last stays; the other one is ended.
            ended = first_to_close(peers)
            kept = peers[1 - ended]
            self.driver.ok("lobby_send", {"message": {"to": "the one left"}})
            self.assertIn(b'"type":"hello"', kept.recv_line())
            self.assertEqual(kept.recv_line(), b'{"to":"the one left"}')
            self.assertEqual(self.driver.close(), 0)
            self.assertEqual(self.driver.events(), [])

    def test_a_failed_reconnect_leaves_no_connection(self):
        with FakeLobby() as lobby:
            request = self.driver.send("lobby_connect", {"address": lobby.address})
            peer = lobby.accept()
            self.driver.reply(request)
            self.assertIn("isn't running right now",
                          self.driver.err("lobby_connect", {"address": f"127.0.0.1:{closed_port()}"}))
            self.assertFalse(self.driver.ok("lobby_is_connected"))
            self.assertTrue(peer.wait_closed())
            self.assertEqual(self.driver.err("lobby_send", {"message": {}}),
                             "not connected to the lobby")
            self.assertEqual(self.driver.close(), 0)
            self.assertEqual(self.driver.events(), [])

if __name__ == "__main__":
    unittest.main()
