"""What a driver makes durable, seen by strace: every flush (fsync, fdatasync) with the path of
the file or folder it flushed, every rename and every folder it made.

    exe, options = traced(DRIVER, [], log)
    ... run commands through Driver(exe, options=options), close it ...
    self.assertTrue(published(log, path))
    self.assertEqual(unflushed_folders(log), [])
"""
import os
import re

_CALLS = "fsync,fdatasync,rename,renameat,renameat2,mkdir,mkdirat"
_LINE = re.compile(r"^(\d+) +(.*)$")
_FLUSH = re.compile(r'^f(?:data)?sync\(\d+<(.*)>\) += 0$')
_AT = r"(?:(?:AT_FDCWD|\d+)(?:<[^>]*>)?, )?"  # the folder a name is taken from (strace -y)
_RENAME = re.compile(r'^rename(?:at2?)?\(' + _AT + r'"(.*)", ' + _AT + r'"(.*)"'
                     r'(?:, [A-Z_|]+|, 0)?\) += 0$')
_MKDIR = re.compile(r'^mkdir(?:at)?\(' + _AT + r'"(.*)", 0?[0-7]+\) += 0$')


def traced(exe, options, log):
    """(exe, options) running the driver `exe` under strace, which writes the flushes and
    renames of all its threads and children to the file `log`."""
    return "/usr/bin/strace", ["-f", "-qq", "-y", "-e", "trace=" + _CALLS, "-e", "signal=none",
                               "-o", log, "--", exe, *options]


def events(log):
    """The successful flushes ("flush", path), renames ("rename", from, to) and folders made
    ("mkdir", path), in order."""
    pending = {}  # a call of one thread that another thread's line interrupted
    out = []
    with open(log, encoding="utf-8", errors="replace") as f:
        for raw in f:
            match = _LINE.match(raw.rstrip("\n"))
            if not match:
                continue
            pid, text = match.groups()
            if text.endswith("<unfinished ...>"):
                pending[pid] = text[:-len("<unfinished ...>")].rstrip()
                continue
            resumed = re.match(r"^<\.\.\. \w+ resumed>(.*)$", text)
            if resumed:
                text = pending.pop(pid, "") + resumed.group(1)
            flush = _FLUSH.match(text)
            if flush:
                out.append(("flush", flush.group(1)))
                continue
            rename = _RENAME.match(text)
            if rename:
                out.append(("rename", rename.group(1), rename.group(2)))
                continue
            made = _MKDIR.match(text)
            if made:
                out.append(("mkdir", made.group(1)))
    return out


def unflushed_folders(log):
    """The folders made whose entry a power cut could lose: those after whose making the folder
    that holds them was never flushed."""
    seen = events(log)
    return [event[1] for i, event in enumerate(seen) if event[0] == "mkdir"
            and ("flush", os.path.dirname(event[1])) not in seen[i + 1:]]


def published(log, path, inside=()):
    """Whether `path` was put in place by a rename from a private name whose data was flushed
    before it (and, for a folder, the files `inside` it), with the folder that holds it flushed
    after it."""
    seen = events(log)
    for i, event in enumerate(seen):
        if event[0] != "rename" or event[2] != path:
            continue
        staged = event[1]
        before, after = seen[:i], seen[i + 1:]
        if (("flush", staged) in before
                and all(("flush", os.path.join(staged, name)) in before for name in inside)
                and ("flush", os.path.dirname(path)) in after):
            return True
    return False
