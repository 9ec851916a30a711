"""Task commands that wait for as long as a server makes them hold up neither a lobby connect
nor the lines of the connection, in either direction: more of them than the asynchronous
runtime has workers wait on a release server that holds its answer while the lobby is used."""

import json
import os
import sys
import tempfile
import threading
import time
import unittest

from fake_lobby import FakeLobby, driver_env, wait_events
from feedtest import MANIFEST, MINIMAL_MANIFEST
from qvdriver import Driver
from release_server import ReleaseServer

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tools/qv-dispatch"
HELD = 2 * (os.cpu_count() or 1) + 2


class BusyTasksTest(unittest.TestCase):
    def test_waiting_tasks_hold_up_no_lobby_line(self):
        gate = threading.Event()
        self.addCleanup(gate.set)
        with tempfile.TemporaryDirectory() as tmp, FakeLobby() as lobby, ReleaseServer() as server:
            server.route(MANIFEST, MINIMAL_MANIFEST, gate=gate)
            with Driver(BINARY, env=driver_env(tmp),
                        options=["--release-server", server.url]) as driver:
                held = [driver.send("check_for_update") for _ in range(HELD)]
                deadline = time.monotonic() + 30
                while len(server.requests_to(MANIFEST)) < HELD and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(len(server.requests_to(MANIFEST)), HELD)

                request = driver.send("lobby_connect", {"address": lobby.address})
                peer = lobby.accept()
                self.assertEqual(driver.reply(request, timeout=10), {"id": request, "ok": None})
                self.assertEqual(json.loads(peer.recv_line())["type"], "hello")
                peer.send(b"one\ntwo\n")
                self.assertEqual(wait_events(driver, "lobby:message", 2), ["one", "two"])
                self.assertIsNone(driver.ok("lobby_send", {"message": {"b": 1, "a": 2}}))
                self.assertEqual(peer.recv_line(), b'{"a":2,"b":1}')

                gate.set()
                for request in held:
                    self.assertIn("ok", driver.reply(request, timeout=30))
                self.assertEqual(driver.close(), 0)


if __name__ == "__main__":
    unittest.main()
