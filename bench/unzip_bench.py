#!/usr/bin/env python3
"""Unpacking speed: extract_zip (through build/bench/qv-unzip-bench) against `7zz x` on the
same 64 MiB package, for every compression method the launcher reads. Prints the best of a
few runs of each and the ratio; the goals are at most 1.0x 7-Zip for stored, deflate and
Zstandard, at most 1.5x for the others.

    python3 bench/unzip_bench.py [BUILD_DIR] [METHOD ...]
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "launcher", "tests", "feed"))
from zip_fixtures import SEVEN_ZIP_METHODS, write_raw_zip, zstd_entry  # noqa: E402

MiB = 1 << 20
RUNS = 5
GOALS = {"stored": 1.0, "deflate": 1.0, "zstd": 1.0}


def package_files():
    """About 64 MiB shaped like a patch package: one large patch of mixed binary data, text
    notes and a few small save files."""
    rng = random.Random(2026)
    parts = []
    for i in range(56):
        kind = i % 4
        if kind == 0:
            parts.append(rng.randbytes(MiB))  # already compressed data
        elif kind == 1:  # tables of small numbers
            parts.append(bytes(rng.choices(b"\0\0\0\1\2\3\xff", k=MiB)))
        else:  # repeated structures with variations
            record = rng.randbytes(4096)
            parts.append(b"".join(record[: rng.randrange(2048, 4096)] + rng.randbytes(16)
                                  for _ in range(MiB // 3000))[:MiB])
    files = {"Quorvale/FFT_Quorvale.ppf": b"".join(parts)}
    text = "".join(f"{i}: patch note about job balance, map timers and the lobby\n"
                   for i in range(120000)).encode()
    files["Quorvale/notes.txt"] = text[: 6 * MiB]
    for name in ["FFTA.sys", "ICON0.PNG", "PARAM.SFO", "PIC1.PNG"]:
        files["Quorvale/SAVEDATA/ULUS10297FFT0000/" + name] = rng.randbytes(512 * 1024)
    return files


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def best_times(ours, theirs, cleanup):
    """The best of RUNS runs of each command, taken in turns so that both meet the same
    load on the machine."""
    best_ours = best_theirs = float("inf")
    for _ in range(RUNS):
        cleanup()
        best_ours = min(best_ours, timed(ours))
        best_theirs = min(best_theirs, timed(theirs))
    cleanup()
    return best_ours, best_theirs


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
    only = set(sys.argv[2:]) or set(SEVEN_ZIP_METHODS) | {"zstd"}
    tool = os.path.join(build, "bench", "qv-unzip-bench")
    work = tempfile.mkdtemp(prefix="qv-unzip-bench-")
    try:
        content = os.path.join(work, "content")
        files = package_files()
        for name, data in files.items():
            path = os.path.join(content, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        total = sum(len(d) for d in files.values())
        print(f"package: {total / MiB:.1f} MiB in {len(files)} files; best of {RUNS} runs; "
              f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores\n")
        archives = {}
        for key, method in SEVEN_ZIP_METHODS.items():
            if key not in only:
                continue
            archives[key] = os.path.join(work, key + ".zip")
            subprocess.run(["7zz", "a", "-tzip", "-bd", "-mm=" + method, archives[key], "."],
                           cwd=content, check=True, stdout=subprocess.DEVNULL)
        if "zstd" in only:
            archives["zstd"] = os.path.join(work, "zstd.zip")
            write_raw_zip(archives["zstd"], [zstd_entry(n, d, 9) for n, d in files.items()])

        print(f"{'method':<10}{'archive MiB':>12}{'extract_zip s':>15}{'7zz x s':>10}"
              f"{'ratio':>8}{'goal':>7}")
        for key, archive in archives.items():
            seven, mine = os.path.join(work, "7z"), os.path.join(work, "ours")

            def cleanup():  # both start from an empty folder, as a first download does
                shutil.rmtree(seven, ignore_errors=True)
                shutil.rmtree(mine, ignore_errors=True)

            ours, theirs = best_times([tool, archive, mine, "1"],
                                      ["7zz", "x", "-y", "-bd", "-o" + seven, archive], cleanup)
            goal = GOALS.get(key, 1.5)
            ratio = ours / theirs
            print(f"{key:<10}{os.path.getsize(archive) / MiB:>12.1f}{ours:>15.3f}{theirs:>10.3f}"
                  f"{ratio:>7.2f}x{goal:>6.1f}x{'' if ratio <= goal else '  over goal'}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
