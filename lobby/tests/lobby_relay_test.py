"""The lobby line relay through the driver: server lines become "lobby:message" events, the
page's messages become lines, and the end of the connection is reported once, or not at all
after a disconnect."""

import contextlib
import json
import sys
import tempfile
import time
import unittest

from fake_lobby import FakeLobby, driver_env, wait_events
from qvdriver import Driver

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tools/qv-dispatch"
MIB = 1 << 20


@contextlib.contextmanager
def session():
    """A driver in its own folders and a fake lobby server, both ended afterwards."""
    with tempfile.TemporaryDirectory() as tmp, FakeLobby() as lobby:
        with Driver(BINARY, env=driver_env(tmp)) as driver:
            yield driver, lobby


def connect(test, driver, lobby):
    """Connects, takes the hello off the wire and returns the server's side."""
    request = driver.send("lobby_connect", {"address": lobby.address})
    peer = lobby.accept()
    test.assertEqual(driver.reply(request), {"id": request, "ok": None})
    test.assertEqual(json.loads(peer.recv_line())["type"], "hello")
    return peer


def messages(driver):
    return [e["payload"] for e in driver.events("lobby:message")]


def closed_count(driver):
    return len(driver.events("lobby:closed"))


class ReadingTest(unittest.TestCase):
    # (what the server sends, segment by segment; the events' payloads expected)
    CASES = [
        ("crlf", [b'{"type":"ping"}\r\n'], ['{"type":"ping"}']),
        ("two lines, one segment", [b"one\ntwo\n"], ["one", "two"]),
        ("one line, three segments", [b"hel", b"lo wo", b"rld\n"], ["hello world"]),
        ("carriage return and line feed apart", [b"a\r", b"\nb\n"], ["a", "b"]),
        ("empty lines", [b"\n\r\n\n"], ["", "", ""]),
        ("only one carriage return dropped", [b"a\r\r\n"], ["a\r"]),
        ("a carriage return inside a line stays", [b"a\rb\n"], ["a\rb"]),
        ("multi-byte character across segments", ["é✓".encode()[:1], "é✓".encode()[1:] + b"\n"],
         ["é✓"]),
        ("a line that is not JSON passes unread", [b"not {json\n"], ["not {json"]),
        ("longest line accepted", [b"x" * MIB + b"\r\n"], ["x" * MIB]),
    ]

    def test_lines_become_events_in_order(self):
        for name, segments, expected in self.CASES:
            with self.subTest(name), session() as (driver, lobby):
                peer = connect(self, driver, lobby)
                peer.send_segments(*segments)
                wait_events(driver, "lobby:message", len(expected))
                peer.close()
                wait_events(driver, "lobby:closed")
                self.assertEqual(driver.close(), 0)
                self.assertEqual(messages(driver), expected)
                self.assertEqual(closed_count(driver), 1)

    # (what the server sends; whether it then closes; the "lobby:message" payloads expected
    # before the one "lobby:closed")
    ENDINGS = [
        ("closed right after connecting", [], True, []),
        ("last line without a line feed", [b"first\nlast"], True, ["first", "last"]),
        ("invalid UTF-8", [b"ok\n", b"bad \xff\xfe\n", b"never\n"], False, ["ok"]),
        ("overlong encoding is not UTF-8", [b"\xc0\xaf\n"], False, []),
        ("line one byte too long", [b"y\n", b"x" * (MIB + 1) + b"\n", b"never\n"], False, ["y"]),
        ("unterminated last line too long", [b"x" * (MIB + 2)], True, []),
    ]

    def test_end_of_stream_is_reported_once(self):
        for name, segments, server_closes, expected in self.ENDINGS:
            with self.subTest(name), session() as (driver, lobby):
                peer = connect(self, driver, lobby)
                peer.send_segments(*segments)
                if server_closes:
                    peer.close()
                wait_events(driver, "lobby:closed")
                # The link stays in the slot until a disconnect or the next connect.
                self.assertTrue(driver.ok("lobby_is_connected"))
                # "lobby:closed" is the reader's last step: a second one would have come from
                # the same run of the reader, before the first reached this side.
                self.assertEqual(driver.close(), 0)
                self.assertEqual(messages(driver), expected)
                self.assertEqual(closed_count(driver), 1)


class WritingTest(unittest.TestCase):
    def setUp(self):
        stack = contextlib.ExitStack()
        self.addCleanup(stack.close)
        self.driver, self.lobby = stack.enter_context(session())

    def connect(self):
        return connect(self, self.driver, self.lobby)

    # (the message the page sends; the line the server receives)
    MESSAGES = [
        ({"type": "decline", "from": 7}, b'{"from":7,"type":"decline"}'),
        ({"type": "ping"}, b'{"type":"ping"}'),
        ({"type": "chat", "text": "two\nlines"}, b'{"text":"two\\nlines","type":"chat"}'),
        ({"b": {"z": 1, "a": [{"y": 2, "x": None}]}, "a": True},
         b'{"a":true,"b":{"a":[{"x":null,"y":2}],"z":1}}'),
        ({"é": 1, "a": 2, "B": 3, "_": 4}, '{"B":3,"_":4,"a":2,"é":1}'.encode()),
        ({"n": [0, -5, 1.5, 12345678901234567890]}, b'{"n":[0,-5,1.5,12345678901234567890]}'),
        ("just text", b'"just text"'),
        (42, b"42"),
    ]

    def test_messages_go_out_as_sorted_compact_lines(self):
        peer = self.connect()
        for message, _ in self.MESSAGES:
            self.assertEqual(self.driver.ok("lobby_send", {"message": message}), None)
        self.assertEqual(peer.recv_lines(len(self.MESSAGES)), [line for _, line in self.MESSAGES])

    def test_too_deep_messages_are_refused_and_the_driver_goes_on(self):
        def nested(depth):
            return "[" * depth + "]" * depth

        peer = self.connect()
        refused = ("invalid args `message` for command `lobby_send`: "
                   "nested more than 128 levels deep")
        for depth in (129, 100_000, 1_000_000):
            with self.subTest(depth=depth):
                reply = self.driver.reply(
                    self.driver.send_raw("lobby_send", '{"message": %s}' % nested(depth)))
                self.assertEqual(reply, {"id": reply["id"], "err": refused})
        # As deep as a message may be: sent as it is.
        self.assertEqual(self.driver.ok("lobby_send", {"message": json.loads(nested(128))}), None)
        self.assertEqual(peer.recv_line(), nested(128).encode())
        self.assertTrue(self.driver.ok("lobby_is_connected"))
        self.assertEqual(self.driver.close(), 0)

    def test_many_sends_arrive_whole_and_in_order(self):
        peer = self.connect()
        count = 2000
        ids = [self.driver.send("lobby_send", {"message": {"n": i, "pad": "p" * (i % 300)}})
               for i in range(count)]
        received = [json.loads(line) for line in peer.recv_lines(count)]
        self.assertEqual(received, [{"n": i, "pad": "p" * (i % 300)} for i in range(count)])
        self.assertTrue(all(self.driver.reply(i) == {"id": i, "ok": None} for i in ids))

    def test_no_connection(self):
        self.assertEqual(self.driver.ok("lobby_is_connected"), False)
        self.assertEqual(self.driver.err("lobby_send", {"message": {"type": "ping"}}),
                         "not connected to the lobby")
        self.assertEqual(self.driver.ok("lobby_disconnect"), None)
        self.assertEqual(
            self.driver.err("lobby_send", {}),
            "invalid args `message` for command `lobby_send`: "
            "command lobby_send missing required key message")

    def test_disconnect_ends_the_connection_silently(self):
        peer = self.connect()
        peer.send(b"before\n")
        wait_events(self.driver, "lobby:message")
        self.assertEqual(self.driver.ok("lobby_disconnect"), None)
        self.assertEqual(self.driver.ok("lobby_is_connected"), False)
        self.assertEqual(self.driver.err("lobby_send", {"message": {"type": "ping"}}),
                         "not connected to the lobby")
        self.assertEqual(self.driver.ok("lobby_disconnect"), None)
        # The socket closes only once both tasks have let go of it: nothing can emit any more.
        self.assertTrue(peer.wait_closed(), "the socket stays open after disconnect")
        with contextlib.suppress(BrokenPipeError, ConnectionResetError):
            peer.send(b"after\n")
        self.assertEqual(self.driver.close(), 0)
        self.assertEqual(messages(self.driver), ["before"])
        self.assertEqual(closed_count(self.driver), 0)

    def test_server_close_keeps_the_link_until_a_write_fails(self):
        peer = self.connect()
        peer.close()
        wait_events(self.driver, "lobby:closed")
        self.assertTrue(self.driver.ok("lobby_is_connected"))
        # Lines may still be queued and written at first; a failed write ends the writer,
        # and from then on sending reports the closed connection.
        failure = None
        for _ in range(200):
            reply = self.driver.call("lobby_send", {"message": {"type": "ping"}})
            if "err" in reply:
                failure = reply["err"]
                break
            time.sleep(0.01)
        self.assertEqual(failure, "lobby connection closed")
        self.assertTrue(self.driver.ok("lobby_is_connected"))
        self.assertEqual(self.driver.close(), 0)
        self.assertEqual(closed_count(self.driver), 1)

    def test_end_of_input_closes_the_connection_without_an_event(self):
        peer = self.connect()
        self.assertEqual(self.driver.close(), 0)
        self.assertTrue(peer.wait_closed())
        self.assertEqual(self.driver.events(), [])


if __name__ == "__main__":
    unittest.main()
