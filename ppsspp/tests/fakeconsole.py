"""Fake Windows console programs (reg, tasklist, netstat, powershell) for integration tests.

They are links to fake_console_tool.sh in a folder put first on PATH; each answers
from a table of replies and logs its calls (see that script for the layout).
"""
import os

_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_console_tool.sh")


class FakeConsole:
    def __init__(self, folder):
        self.folder = folder
        self.bin = os.path.join(folder, "bin")
        os.makedirs(self.bin, exist_ok=True)
        for name in ("reg", "tasklist", "netstat", "powershell"):
            os.symlink(_TOOL, os.path.join(self.bin, name))
        self._count = {}

    def env(self, base):
        """`base` with these programs first on PATH."""
        env = dict(base)
        env["PATH"] = self.bin + os.pathsep + base.get("PATH", "/usr/bin:/bin")
        env["QV_FAKE_TOOLS"] = self.folder
        return env

    def reply(self, program, args, stdout, exit_code=0):
        """`program` answers exactly `args` (None: any arguments) with `stdout`."""
        n = self._count.get(program, 0)
        self._count[program] = n + 1
        reply = os.path.join(self.folder, "replies", program, f"{n:03d}")
        os.makedirs(reply)
        with open(os.path.join(reply, "stdout"), "wb") as f:
            f.write(stdout.encode("utf-8"))
        with open(os.path.join(reply, "exit"), "w") as f:
            f.write(str(exit_code))
        if args is not None:
            with open(os.path.join(reply, "args"), "w") as f:
                f.write("".join(a + "\x1f" for a in args))

    def calls(self):
        """Every call so far: [program, arg, ...]."""
        try:
            with open(os.path.join(self.folder, "calls.log"), encoding="utf-8") as f:
                return [line.rstrip("\n").split("\x1f")[:-1] for line in f]
        except FileNotFoundError:
            return []


def crlf(*lines):
    return "".join(line + "\r\n" for line in lines)
