"""How the launcher talks to web servers, seen from a local server: the cache-busting query
and its counter, the request headers, redirects, statuses, slow and refused connections,
proxies from the environment, TLS against a test certificate authority, and servers that
misbehave on purpose (answers that never end or are not HTTP, bodies near the memory cap)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from feedtest import clean_environment, result, start_driver
from raw_server import ENDLESS, ENDLESS_HEADERS, HOLD, Blanks, RawServer
from release_server import ReleaseServer, make_test_ca, refused_url

DRIVER = sys.argv.pop(1)
MANIFEST = "/installer/latest.json"
STATS = "/installer/stats.json"
GOOD = json.dumps({"patch": {"version": "1.4", "url": "https://x.example/p.zip",
                             "zip_md5": "z", "patched_iso_md5": "p"}})
UNREACHABLE = "Couldn't reach the Quorvale download server: "
TEST_BODY_CAP = 256 << 20  # the most of one body the driver holds in memory in these tests


def peak_memory(driver):
    """The most memory the driver's process has held so far (VmHWM), in bytes."""
    with open(f"/proc/{driver.proc.pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM in /proc status")


def ok_manifest_reply():
    body = GOOD.encode()
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body


class RequestTest(unittest.TestCase):
    def setUp(self):
        self.server = ReleaseServer().start()
        self.addCleanup(self.server.stop)
        self.server.route(MANIFEST, GOOD)
        self.server.route(STATS, "{}")

    def driver(self, env=None, server=None):
        d = start_driver(self, DRIVER, ["--release-server", server or self.server.url], env=env)
        return d

    def test_counter_runs_across_both_documents(self):
        d = self.driver()
        for cmd in ["check_for_update", "fetch_stats", "record_save_reset_if_current",
                    "check_for_update"]:
            ok, value = result(d, cmd)
            self.assertTrue(ok, value)
        queries = [r.query for r in self.server.requests]
        self.assertEqual(len(queries), 4)
        for n, query in enumerate(queries):
            self.assertRegex(query, r"^t=\d{13}-%d$" % n)

    def test_headers_of_document_requests(self):
        result(self.driver(), "check_for_update")
        (request,) = self.server.requests_to(MANIFEST)
        names = [k.lower() for k, _ in request.headers]
        self.assertEqual(request.header("Cache-Control"), "no-cache")
        self.assertEqual(request.header("Pragma"), "no-cache")
        self.assertLess(names.index("cache-control"), names.index("pragma"))
        self.assertEqual(request.header("Accept"), "*/*")
        self.assertIsNone(request.header("User-Agent"))
        self.assertIsNone(request.header("Accept-Encoding"))

    def test_statuses_name_the_request_address(self):
        d = self.driver()
        for status, text in [(404, "HTTP status client error (404 Not Found)"),
                             (503, "HTTP status server error (503 Service Unavailable)"),
                             (451, "HTTP status client error (451 Unavailable For Legal Reasons)"),
                             (599, "HTTP status server error (599 <unknown status code>)")]:
            self.server.route(MANIFEST, "nope", status=status)
            ok, reply = result(d, "check_for_update")
            self.assertFalse(ok)
            self.assertRegex(reply, "^" + re.escape(UNREACHABLE + text + " for url (" +
                                                    self.server.url + MANIFEST) +
                             r"\?t=\d{13}-\d+\)$")

    def test_a_status_below_400_is_read(self):
        d = self.driver()
        # A redirect status without a place to go is the final answer, body and all.
        for status in [203, 302, 304]:
            self.server.route(MANIFEST, GOOD if status != 304 else b"", status=status)
            ok, info = result(d, "check_for_update")
            if status == 304:
                self.assertEqual((ok, info), (False, "The Quorvale's release information "
                                              "couldn't be read: EOF while parsing a value at "
                                              "line 1 column 0"))
            else:
                self.assertTrue(ok, (status, info))

    def test_ten_redirects_are_followed_and_eleven_are_not(self):
        self.server.redirect_chain("/ten", 10, MANIFEST)
        self.server.redirect_chain("/eleven", 11, MANIFEST, status=301)
        ok, info = result(self.driver(server=self.server.url + "/ten#"), "check_for_update")
        # The fragment keeps the manifest path out of the address: "/ten#/installer/...".
        self.assertTrue(ok, info)
        self.assertEqual(info["latestVersion"], "1.4")

        ok, text = result(self.driver(server=self.server.url + "/eleven#"), "check_for_update")
        self.assertFalse(ok)
        self.assertTrue(text.startswith(UNREACHABLE + "error following redirect for url ("), text)

    def test_redirect_to_another_scheme_is_not_followed(self):
        self.server.route(MANIFEST, status=302, headers={"Location": "file:///etc/passwd"})
        ok, text = result(self.driver(), "check_for_update")
        self.assertFalse(ok)
        self.assertEqual(text,
                         UNREACHABLE + "error following redirect for url (file:///etc/passwd)")

    def test_slow_server_is_waited_for(self):
        self.server.route(MANIFEST, GOOD, delay=2.0)
        ok, info = result(self.driver(), "check_for_update")
        self.assertTrue(ok, info)

    def test_slow_requests_do_not_hold_up_others(self):
        # More requests held by a server than the runtime has workers: one sent after them
        # is still answered while they wait.
        gate = threading.Event()
        self.addCleanup(gate.set)
        self.server.route(MANIFEST, GOOD, gate=gate)
        d = self.driver()
        held = [d.send("check_for_update") for _ in range(20)]
        deadline = time.monotonic() + 30
        while len(self.server.requests_to(MANIFEST)) < 20 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(len(self.server.requests_to(MANIFEST)), 20)
        ok, value = result(d, "fetch_stats", timeout=30)
        self.assertTrue(ok, value)
        gate.set()
        for request in held:
            self.assertIn("ok", d.reply(request, timeout=60))

    def test_body_cut_short(self):
        self.server.route(MANIFEST, GOOD, truncate=10)
        ok, text = result(self.driver(), "check_for_update")
        self.assertFalse(ok)
        self.assertTrue(text.startswith(UNREACHABLE + "request or response body error for url ("),
                        text)

    def test_address_that_does_not_parse(self):
        ok, text = result(self.driver(server="no scheme here"), "check_for_update")
        self.assertFalse(ok)
        self.assertRegex(text, "^" + re.escape(UNREACHABLE + "builder error for url (no scheme here"
                                               + MANIFEST) + r"\?t=\d+-0\)$")
        ok, text = result(self.driver(server="ftp://127.0.0.1"), "fetch_stats")
        self.assertEqual((ok, text), (False, "Couldn't reach the Quorvale site."))

    def test_upper_case_proxy_variable_is_used(self):
        # The "release server" has a name no resolver knows; only the proxy can answer for it.
        env = clean_environment(HTTP_PROXY=self.server.url)
        d = self.driver(env=env, server="http://releases.quorvale.example")
        ok, info = result(d, "check_for_update")
        self.assertTrue(ok, info)
        (request,) = self.server.requests_to(MANIFEST)
        self.assertTrue(request.target.startswith("http://releases.quorvale.example" + MANIFEST),
                        request.target)

    def test_lower_case_proxy_and_no_proxy(self):
        env = clean_environment(http_proxy=refused_url(), NO_PROXY="127.0.0.1")
        ok, info = result(self.driver(env=env), "check_for_update")
        self.assertTrue(ok, info)
        env = clean_environment(http_proxy=refused_url())
        ok, text = result(self.driver(env=env), "check_for_update")
        self.assertFalse(ok)
        self.assertIn("error sending request", text)


class HostileServerTest(unittest.TestCase):
    """Servers that never finish an answer: the launcher replies as soon as it knows enough,
    and holds no more than one capped body in memory whatever arrives."""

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

    def test_memory_stays_near_the_body_cap(self):
        # Answers as large as they can be: the driver's peak memory (pages filled, not merely
        # reserved) must stay within a fifth above the cap of one body. A first piece of 16000
        # bytes, then libcurl's reads of 16 KiB, bring a buffer that doubles to just below the
        # cap, where it would copy itself into one twice as large.
        head = b"HTTP/1.1 200 OK\r\n"
        first_piece = b"x" * 16000
        body_error = UNREACHABLE + "request or response body error for url ("
        padded = GOOD.encode()
        cases = [("body without length", [head + b"\r\n" + first_piece, 0.2, ENDLESS],
                  body_error),
                 ("chunked body", [head + b"Transfer-Encoding: chunked\r\n\r\n40000000\r\n" +
                                   first_piece, 0.2, ENDLESS], body_error),
                 ("length beyond the cap", [head + b"Content-Length: %d\r\n\r\n" %
                                            (TEST_BODY_CAP + 1) + first_piece, 0.2, ENDLESS],
                  body_error),
                 ("endless head", [head, ENDLESS_HEADERS],
                  UNREACHABLE + "error sending request for url ("),
                 ("manifest just within the cap",
                  [head + b"Content-Length: %d\r\n\r\n" % TEST_BODY_CAP + padded,
                   Blanks(TEST_BODY_CAP - len(padded))], None)]
        for name, steps, failure in cases:
            with self.subTest(name):
                self.server.route(MANIFEST, steps)
                d = start_driver(self, DRIVER, ["--release-server", self.server.url,
                                                "--max-body-bytes", str(TEST_BODY_CAP)])
                ok, reply = result(d, "check_for_update", timeout=120)
                if failure is None:
                    self.assertTrue(ok, reply)
                else:
                    self.assertFalse(ok)
                    self.assertTrue(reply.startswith(failure), reply)
                self.assertLess(peak_memory(d), TEST_BODY_CAP * 1.2)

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


class TlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="qv-tls-")
        cls.ca, cert, key = make_test_ca(cls.folder.name)
        cls.server = ReleaseServer(tls=(cert, key)).start()
        cls.server.route(MANIFEST, GOOD)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.folder.cleanup()

    def test_trusted_with_the_given_authority(self):
        d = start_driver(self, DRIVER,
                         ["--release-server", self.server.url, "--ca-bundle", self.ca])
        ok, info = result(d, "check_for_update")
        self.assertTrue(ok, info)
        self.assertEqual(info["latestVersion"], "1.4")

    def test_built_in_roots_do_not_know_the_test_authority(self):
        d = start_driver(self, DRIVER, ["--release-server", self.server.url])
        ok, text = result(d, "check_for_update")
        self.assertFalse(ok)
        self.assertRegex(text, "^" + re.escape(UNREACHABLE + "error sending request for url (" +
                                               self.server.url + MANIFEST))

    def test_machine_store_is_not_consulted(self):
        # Even with the test authority in the places OpenSSL and libcurl look by default,
        # only the compiled-in roots count.
        env = clean_environment(SSL_CERT_FILE=self.ca, CURL_CA_BUNDLE=self.ca,
                                SSL_CERT_DIR=os.path.dirname(self.ca))
        d = start_driver(self, DRIVER, ["--release-server", self.server.url], env=env)
        ok, text = result(d, "check_for_update")
        self.assertFalse(ok)
        self.assertIn("error sending request", text)

    def test_unreadable_bundle_file(self):
        d = start_driver(self, DRIVER, ["--release-server", self.server.url, "--ca-bundle",
                                        os.path.join(self.folder.name, "missing.pem")])
        ok, text = result(d, "check_for_update")
        self.assertFalse(ok)
        self.assertIn("builder error", text)
        ok, text = result(d, "fetch_stats")
        self.assertFalse(ok)
        self.assertTrue(text.startswith("Couldn't start the request: builder error"), text)


if __name__ == "__main__":
    unittest.main()
