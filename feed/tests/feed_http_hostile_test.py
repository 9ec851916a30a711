"""How the launcher copes with web servers that misbehave on purpose: answers that never end,
answers that are not HTTP, and a name that no resolver knows. Bodies as large as the memory
caps allow are in feed_http_memory_test.py."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from feedtest import MANIFEST, MINIMAL_MANIFEST, STATS, UNREACHABLE, result, start_driver
from raw_server import ENDLESS, HOLD, RawServer

DRIVER = sys.argv.pop(1)


def ok_manifest_reply():
    body = MINIMAL_MANIFEST.encode()
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body


class HostileServerTest(unittest.TestCase):
    """Servers that never finish an answer: the launcher replies as soon as it knows enough."""

    def setUp(self):
        self.server = RawServer().start()
        self.addCleanup(self.server.stop)
        self.server.route("/good", [ok_manifest_reply()])

    def driver(self):
        return start_driver(self, DRIVER, ["--release-server", self.server.url])

    def test_redirect_is_followed_once_its_headers_are_in(self):
        found = b"HTTP/1.1 302 Found\r\nLocation: /good\r\n"
        cases = [("endless body", [found + b"\r\n", ENDLESS]),
                 ("overstated length", [found + b"Content-Length: 1000000\r\n\r\nabc", HOLD]),
                 ("body never starts", [found + b"Transfer-Encoding: chunked\r\n\r\n", HOLD])]
        for name, steps in cases:
            with self.subTest(name):
                self.server.route(MANIFEST, steps)
                ok, info = result(self.driver(), "check_for_update", timeout=30)
                self.assertTrue(ok, info)
                self.assertEqual(info["latestVersion"], "1.4")

    def test_failing_status_is_reported_before_its_body(self):
        self.server.route(STATS, [b"HTTP/1.1 404 Not Found\r\nContent-Length: 500\r\n\r\n<h", HOLD])
        self.server.route(MANIFEST, [b"HTTP/1.1 503 Service Unavailable\r\n\r\n", ENDLESS])
        d = self.driver()
        self.assertEqual(result(d, "fetch_stats", timeout=30),
                         (False, "The lobby hasn't published any figures yet."))
        ok, text = result(d, "check_for_update", timeout=30)
        self.assertFalse(ok)
        self.assertTrue(text.startswith(UNREACHABLE + "HTTP status server error (503 Service "
                                        "Unavailable) for url (" + self.server.url + MANIFEST),
                        text)

    def test_reply_that_is_not_http(self):
        cases = [("another protocol", [b"SSH-2.0-OpenSSH_9.2\r\n"]),
                 ("nothing at all", []),
                 ("status line without a code", [b"HTTP/1.1 OK\r\n\r\n"]),
                 ("head cut short", [b"HTTP/1.1 200 OK\r\nContent-Le"])]
        for name, steps in cases:
            with self.subTest(name):
                self.server.route(MANIFEST, steps)
                self.server.route(STATS, steps)
                d = self.driver()
                ok, text = result(d, "check_for_update", timeout=30)
                self.assertFalse(ok)
                self.assertRegex(text, "^" + re.escape(UNREACHABLE + "error sending request for "
                                                       "url (" + self.server.url + MANIFEST) +
                                 r"\?t=\d{13}-0\)$")
                self.assertEqual(result(d, "fetch_stats", timeout=30),
                                 (False, "Couldn't reach the Quorvale site."))


class NameLookupTest(unittest.TestCase):
    def test_name_that_does_not_resolve(self):
        # In a network namespace of its own, with only loopback, no lookup leaves the machine.
        probe = subprocess.run(["unshare", "--net", "true"], capture_output=True)
        if shutil.which("unshare") is None or probe.returncode != 0:
            self.skipTest("no network namespaces here")
        wrapper = os.path.join(tempfile.mkdtemp(prefix="qv-netns-"), "qv-dispatch")
        self.addCleanup(shutil.rmtree, os.path.dirname(wrapper), True)
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec unshare --net "%s" "$@"\n' % os.path.abspath(DRIVER))
        os.chmod(wrapper, 0o755)
        d = start_driver(self, wrapper, ["--release-server", "http://releases.quorvale.example"])
        ok, text = result(d, "check_for_update")
        self.assertFalse(ok)
        self.assertRegex(text, "^" + re.escape(UNREACHABLE + "error sending request for url "
                                               "(http://releases.quorvale.example" + MANIFEST) +
                         r"\?t=\d{13}-0\)$")
        self.assertEqual(result(d, "fetch_stats"), (False, "Couldn't reach the Quorvale site."))


if __name__ == "__main__":
    unittest.main()
