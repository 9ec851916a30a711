"""Bodies as large as the memory caps allow: whatever a server sends, the launcher holds no
more than one capped body in memory, and reading a document never multiplies its cap."""
import json
import sys
import unittest

from feedtest import MANIFEST, UNREACHABLE, result, start_driver
from raw_server import ENDLESS, ENDLESS_HEADERS, Blanks, RawServer

DRIVER = sys.argv.pop(1)
TEST_BODY_CAP = 256 << 20  # the most of one download the driver holds in memory in these tests
DOCUMENT_CAP = 16 << 20  # the most of one manifest, statistics or download page it holds


def peak_memory(driver):
    """The most memory the driver's process has held so far (VmHWM), in bytes."""
    with open(f"/proc/{driver.proc.pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM in /proc status")


def manifest_reply(package_url):
    body = json.dumps({"patch": {"version": "1.4", "url": package_url, "zip_md5": "z",
                                 "patched_iso_md5": "p"}}).encode()
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body


class BodyCapTest(unittest.TestCase):
    def setUp(self):
        self.server = RawServer().start()
        self.addCleanup(self.server.stop)

    def test_memory_stays_near_the_body_cap(self):
        # Downloads as large as they can be: the driver's peak memory (pages filled, not merely
        # reserved) must stay within a fifth above the cap of one body. A first piece of 16000
        # bytes, then libcurl's reads of 16 KiB, bring a buffer that doubles to just below the
        # cap, where it would copy itself into one twice as large.
        head = b"HTTP/1.1 200 OK\r\n"
        first_piece = b"x" * 16000
        package = "/Quorvale_1.4.zip"
        body_error = UNREACHABLE + "request or response body error for url ("
        self.server.route(MANIFEST, [manifest_reply(self.server.url + package)])
        cases = [("body without length", [head + b"\r\n" + first_piece, 0.2, ENDLESS],
                  body_error),
                 ("chunked body", [head + b"Transfer-Encoding: chunked\r\n\r\n40000000\r\n" +
                                   first_piece, 0.2, ENDLESS], body_error),
                 ("length beyond the cap", [head + b"Content-Length: %d\r\n\r\n" %
                                            (TEST_BODY_CAP + 1) + first_piece, 0.2, ENDLESS],
                  body_error),
                 ("endless head", [head, ENDLESS_HEADERS],
                  UNREACHABLE + "error sending request for url ("),
                 ("package just within the cap",
                  [head + b"Content-Length: %d\r\n\r\n" % TEST_BODY_CAP,
                   Blanks(TEST_BODY_CAP)], "The download didn't arrive intact (expected z, got ")]
        for name, steps, failure in cases:
            with self.subTest(name):
                self.server.route(package, steps)
                d = start_driver(self, DRIVER, ["--release-server", self.server.url,
                                                "--max-body-bytes", str(TEST_BODY_CAP)])
                ok, reply = result(d, "download_patch_package", timeout=120)
                self.assertFalse(ok)
                self.assertTrue(reply.startswith(failure), reply)
                self.assertLess(peak_memory(d), TEST_BODY_CAP * 1.2)

    def test_documents_have_a_cap_of_their_own(self):
        # Reading a document copies it a few times (parsing, quoting a wrong value in the
        # error), so a manifest as large as a download would multiply the download cap. One
        # string where an object belongs, as large as the document cap, is read and refused
        # within a fifth above the download cap; one as large as a download is not read.
        head = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n"
        opening, closing = b'{"patch": "', b'"}'

        def wrong_type_manifest(size):
            blanks = size - len(opening) - len(closing)
            return [head % size + opening, Blanks(blanks), closing]

        cases = [("as large as the document cap", wrong_type_manifest(DOCUMENT_CAP),
                  "The Quorvale's release information couldn't be read: "),
                 ("as large as a download", wrong_type_manifest(TEST_BODY_CAP),
                  UNREACHABLE + "request or response body error for url (")]
        for name, steps, failure in cases:
            with self.subTest(name):
                self.server.route(MANIFEST, steps)
                d = start_driver(self, DRIVER, ["--release-server", self.server.url,
                                                "--max-body-bytes", str(TEST_BODY_CAP)])
                ok, reply = result(d, "check_for_update", timeout=120)
                self.assertFalse(ok)
                self.assertTrue(reply.startswith(failure), reply[:300])
                self.assertLess(peak_memory(d), TEST_BODY_CAP * 1.2)


if __name__ == "__main__":
    unittest.main()
