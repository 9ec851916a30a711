#!/usr/bin/env python3
"""Times the image search (scan_for_isos) over a large generated profile against `find`.

    python3 bench/scan_bench.py [--build DIR] [--files N] [--pairs N] [--keep DIR]

The profile: N files (200,000 by default), one in twenty named *.iso in mixed letter case,
spread over "Documents", "Downloads", "Desktop", "Games" and "Videos" in folders one to six
levels deep, so that part of it lies below the search's deepest level; a few of the images
have the clean image's length (the driver is told a small one with --clean-image-size), the
rest are empty. The reference is

    find Documents Downloads Desktop Games Videos -maxdepth 4 -type f -iname '*.iso' -size Nc

run in the profile folder. Both sides must name the same files. The search runs through the
headless driver (one process for all runs), `find` as a fresh process per run. The two
alternate, pair after pair, first with the profile in the page cache (warm), then with the
page cache dropped before every run (cold; needs root, else a note says it was skipped).
Also counts, under strace, the metadata calls (newfstatat, statx, lstat...) each side makes.
Goal: scan_for_isos <= 1.2 x find, warm and cold.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "testing", "python"))
import qvdriver  # noqa: E402
from pairs import machine_line, paired, report_line  # noqa: E402

ROOTS = ["Documents", "Downloads", "Desktop", "Games", "Videos"]
CLEAN_SIZE = 7  # the length that makes a *.iso file a candidate here
MATCHES_PER_ROOT = 2
GOAL = 1.2
DROP_CACHES = "/proc/sys/vm/drop_caches"
METADATA_CALLS = ("newfstatat", "fstatat64", "statx", "stat", "lstat", "fstat")


def make_profile(home, files, seed=26):
    """Fills `home` with the profile; returns the paths (relative to `home`) of the images the
    search must find."""
    rng = random.Random(seed)
    per_root = files // len(ROOTS)
    expected = []
    for root in ROOTS:
        # Folders levels 1 to 5 below the root (the files in them are levels 1 to 6); most
        # files lie within the searched depth, as in a real profile.
        folders = [root]
        frontier = [root]
        for level, fanout in enumerate([9, 5, 4, 3, 2], start=1):
            nxt = []
            for parent in frontier:
                for i in range(fanout):
                    nxt.append(os.path.join(parent, f"folder {level}-{i}"))
            folders += nxt
            frontier = nxt
        for folder in folders:
            os.makedirs(os.path.join(home, folder), exist_ok=True)
        shallow = [f for f in folders if f.count(os.sep) <= 3]
        deep = [f for f in folders if f.count(os.sep) > 3]
        for n in range(per_root):
            folder = rng.choice(deep if n % 10 == 3 else shallow)
            if n % 20 == 0:
                name = f"disc {n}." + rng.choice(["iso", "ISO", "Iso"])
            else:
                name = f"file {n}." + rng.choice(["txt", "jpg", "mp4", "pdf", "isoz", "cso"])
            open(os.path.join(home, folder, name), "wb").close()
        for n in range(MATCHES_PER_ROOT):
            folder = rng.choice(shallow)
            rel = os.path.join(folder, f"game {n}.iso")
            with open(os.path.join(home, rel), "wb") as f:
                f.write(b"x" * CLEAN_SIZE)
            expected.append(rel)
    return expected


def find_command():
    return ["find", *ROOTS, "-maxdepth", "4", "-type", "f", "-iname", "*.iso",
            "-size", f"{CLEAN_SIZE}c"]


def run_find(home):
    out = subprocess.run(find_command(), cwd=home, check=True, stdout=subprocess.PIPE).stdout
    return sorted(out.decode().splitlines())


def drop_caches():
    with open(DROP_CACHES, "w") as f:
        f.write("3\n")


def can_drop_caches():
    try:
        os.sync()
        drop_caches()
        return True
    except OSError as e:
        print(f"note: cannot drop the page cache ({e.strerror}); the cold pairs are skipped")
        return False


def metadata_calls(command, cwd, env=None, stdin=None):
    """Counts of the metadata system calls `command` makes, by name, from strace -c."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        subprocess.run(["strace", "-f", "-c", "-o", out.name, *command], cwd=cwd, env=env,
                       input=stdin, check=True, stdout=subprocess.DEVNULL)
        counts = {}
        for line in out.read().splitlines():
            fields = line.split()
            # "% time  seconds  usecs/call  calls  [errors]  syscall"
            if len(fields) >= 5 and fields[-1] in METADATA_CALLS and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
        return counts


def calls_text(counts):
    return ", ".join(f"{name} {n}" for name, n in sorted(counts.items())) or "none"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--files", type=int, default=200_000)
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--keep", help="build the profile here and leave it")
    opts = parser.parse_args()
    driver = os.path.join(os.path.abspath(opts.build), "tools", "qv-dispatch")

    work = opts.keep or tempfile.mkdtemp(prefix="qv-scan-bench-")
    try:
        home = os.path.join(work, "home")
        expected = sorted(make_profile(home, opts.files))
        print(f"profile: {opts.files} files, {opts.files // 20} named *.iso, "
              f"{len(expected)} of the clean length; {machine_line()}")
        options = ["--clean-image-size", str(CLEAN_SIZE)]
        env = qvdriver.environment({"USERPROFILE": home,
                                    "LOCALAPPDATA": os.path.join(work, "local")})

        found_by_find = run_find(home)
        assert found_by_find == expected, (found_by_find, expected)

        with qvdriver.Driver(driver, env=env, options=options) as d:
            def scan():
                found = d.ok("scan_for_isos", timeout=600)
                assert len(found) == len(expected), len(found)
                return found

            found = sorted(os.path.relpath(c["path"], home) for c in scan())
            assert found == expected, (found, expected)

            warm_ours, warm_find = paired(scan, lambda: run_find(home), opts.pairs)
            print(report_line("scan_for_isos / find, warm", warm_ours, warm_find, GOAL))
            if can_drop_caches():
                cold_ours, cold_find = paired(scan, lambda: run_find(home), opts.pairs,
                                              before=drop_caches)
                print(report_line("scan_for_isos / find, cold", cold_ours, cold_find, GOAL))

        if shutil.which("strace"):
            request = b'{"id": 1, "cmd": "scan_for_isos", "args": {}}\n'
            ours = metadata_calls([driver, *options], home, env=env, stdin=request)
            theirs = metadata_calls(find_command(), home)
            print(f"{'metadata calls':<28} ours: {calls_text(ours)}; find: {calls_text(theirs)}")
        print(machine_line())
    finally:
        if not opts.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
