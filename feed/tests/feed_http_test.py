"""How the launcher talks to web servers, seen from a local server: the cache-busting query
and its counter, the request headers, redirects, statuses, slow and refused connections,
proxies from the environment, and TLS against a test certificate authority."""
import os
import re
import sys
import tempfile
import threading
import time
import unittest

from feedtest import (MANIFEST, MINIMAL_MANIFEST, STATS, UNREACHABLE, clean_environment, result,
                      start_driver)
from release_server import ReleaseServer, make_test_ca, refused_url

DRIVER = sys.argv.pop(1)


class RequestTest(unittest.TestCase):
    def setUp(self):
        self.server = ReleaseServer().start()
        self.addCleanup(self.server.stop)
        self.server.route(MANIFEST, MINIMAL_MANIFEST)
        self.server.route(STATS, "{}")

    def driver(self, env=None, server=None):
        d = start_driver(self, DRIVER, ["--release-server", server or self.server.url], env=env)
        return d

    def wait_for_requests(self, path, count, timeout=30):
        """Waits until the server has received `count` requests for `path`."""
        deadline = time.monotonic() + timeout
        while len(self.server.requests_to(path)) < count and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(len(self.server.requests_to(path)), count)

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
            self.server.route(MANIFEST, MINIMAL_MANIFEST if status != 304 else b"", status=status)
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
        # The answer is held until the request is in and the driver is seen still waiting.
        gate = threading.Event()
        self.addCleanup(gate.set)
        self.server.route(MANIFEST, MINIMAL_MANIFEST, gate=gate)
        d = self.driver()
        request = d.send("check_for_update")
        self.wait_for_requests(MANIFEST, 1)
        self.assertNotIn(request, d.reply_order)
        gate.set()
        self.assertIn("ok", d.reply(request))

    def test_slow_requests_do_not_hold_up_others(self):
        # More requests held by a server than the runtime has workers: one sent after them
        # is still answered while they wait.
        gate = threading.Event()
        self.addCleanup(gate.set)
        self.server.route(MANIFEST, MINIMAL_MANIFEST, gate=gate)
        d = self.driver()
        held = [d.send("check_for_update") for _ in range(20)]
        self.wait_for_requests(MANIFEST, 20)
        ok, value = result(d, "fetch_stats", timeout=30)
        self.assertTrue(ok, value)
        gate.set()
        for request in held:
            self.assertIn("ok", d.reply(request, timeout=60))

    def test_body_cut_short(self):
        self.server.route(MANIFEST, MINIMAL_MANIFEST, truncate=10)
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


class TlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="qv-tls-")
        cls.ca, cert, key = make_test_ca(cls.folder.name)
        cls.server = ReleaseServer(tls=(cert, key)).start()
        cls.server.route(MANIFEST, MINIMAL_MANIFEST)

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
