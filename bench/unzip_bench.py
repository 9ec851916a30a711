#!/usr/bin/env python3
"""Unpacking speed and memory: extract_zip (through BUILD/bench/qv-unzip-bench) against
`7zz x` on the same 64 MiB package, for every compression method the launcher reads. The two
take turns, pair after pair (bench/pairs.py); each line gives the min and median of the
per-pair ratios of wall time, and of peak resident memory (maximum resident set size) in runs
of their own. The launcher flushes every unpacked file and folder to the disk before it puts
the folder in place, so the timed reference flushes 7-Zip's output too (`sync FILE...`); a
second line per method, for information, sets the same unpacking against 7-Zip unflushed.
Goals: time at most 1.0 x 7-Zip (the decoders are the kept libraries, not faster ones of our
own), peak memory at most 2 x 7-Zip, for every method.

bzip2 is the one method whose decoding runs on several threads, sized by the CPUs the
process may use; a third bzip2 line pins both sides to two CPUs (`taskset -c 0,1`, the flush
included) to show that the decoders fit what they are given (goal 1.0 there too).

    python3 bench/unzip_bench.py --build BUILD_DIR [--pairs N] [METHOD ...]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "testing", "python"))
from pairs import MIN_PAIRS, machine_line, paired, paired_values, report_line  # noqa: E402
from zip_fixtures import SEVEN_ZIP_METHODS, write_raw_zip, zstd_entry  # noqa: E402

MiB = 1 << 20
# The CPUs the pinned bzip2 line runs on.
PINNED_CPUS = {0, 1}
METHODS = list(SEVEN_ZIP_METHODS) + ["zstd"]
TIME_GOAL = 1.0
MEMORY_GOAL = 2.0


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


def build_archives(work, methods):
    content = os.path.join(work, "content")
    files = package_files()
    for name, data in files.items():
        path = os.path.join(content, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    archives = {}
    for key in methods:
        archives[key] = os.path.join(work, key + ".zip")
        if key == "zstd":
            write_raw_zip(archives[key], [zstd_entry(n, d, 9) for n, d in files.items()])
        else:
            subprocess.run(["7zz", "a", "-tzip", "-bd", "-mm=" + SEVEN_ZIP_METHODS[key],
                            archives[key], "."], cwd=content, check=True,
                           stdout=subprocess.DEVNULL)
    return sum(len(d) for d in files.values()), len(files), archives


class Runner:
    """Runs one command to its end: timed as it is (`__call__`), or under /usr/bin/time for its
    peak resident memory (`peak`, MiB). The peak is taken by /usr/bin/time, which starts the
    command from its own small process: a child forked from this (large) Python process would
    count Python's pages as its own. Timed runs go without it: on this machine the extra
    process costs about 5 ms, a tenth of a fast unpacking, on both sides alike."""

    def __init__(self, command):
        self.command = command

    def __call__(self):
        self.run(self.command)

    def peak(self):
        done = self.run(["/usr/bin/time", "-f", "%M", *self.command])
        return int(done.stderr.split()[-1]) / 1024

    def run(self, command):
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True)
        if done.returncode != 0:
            raise RuntimeError(f"{self.command[0]} failed: {done.stderr.strip()}")
        return done


def pinned_line(ours, theirs_flushed, pairs, cleanup):
    """The bzip2 unpacking against 7-Zip + flush, both pinned to the same two CPUs."""
    label = "bzip2 time on 2 CPUs (taskset -c " + ",".join(map(str, sorted(PINNED_CPUS))) + ")"
    if not PINNED_CPUS <= os.sched_getaffinity(0):
        print(f"{label}: skipped, this process may not run on those CPUs")
        return
    pin = ["taskset", "-c", ",".join(map(str, sorted(PINNED_CPUS)))]
    ours_p, theirs_p = paired(Runner(pin + ours.command), Runner(pin + theirs_flushed.command),
                              pairs, before=cleanup)
    print(report_line(label, ours_p, theirs_p, TIME_GOAL))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("methods", nargs="*", help=" ".join(METHODS))
    opts = parser.parse_args()
    unknown = set(opts.methods) - set(METHODS)
    if unknown:
        parser.error(f"unknown methods {sorted(unknown)}: choose from {METHODS}")
    tool = os.path.join(os.path.abspath(opts.build), "bench", "qv-unzip-bench")
    work = tempfile.mkdtemp(prefix="qv-unzip-bench-")
    try:
        total, count, archives = build_archives(work, opts.methods or METHODS)
        print(f"package: {total / MiB:.1f} MiB in {count} files; {machine_line()}")
        print(f"goals: time <= {TIME_GOAL} x (7zz x + sync), "
              f"peak memory <= {MEMORY_GOAL} x 7zz x")
        seven, mine = os.path.join(work, "7z"), os.path.join(work, "ours")

        def cleanup():  # both start from an empty folder, as a first download does
            shutil.rmtree(seven, ignore_errors=True)
            shutil.rmtree(mine, ignore_errors=True)

        for key, archive in archives.items():
            ours = Runner([tool, archive, mine, "1"])
            theirs = Runner(["7zz", "x", "-y", "-bd", "-o" + seven, archive])
            theirs_flushed = Runner(["sh", "-c", '"$@" >/dev/null && find "$0" -print0 | '
                                     "xargs -0 sync", seven, *theirs.command])
            ours_s, theirs_s = paired(ours, theirs_flushed, opts.pairs, before=cleanup)
            # For information: what making the files durable costs against 7-Zip, which
            # leaves them in the system's cache.
            ours_u, theirs_u = paired(ours, theirs, opts.pairs, before=cleanup)
            ours_m, theirs_m = paired_values(ours.peak, theirs.peak, MIN_PAIRS, before=cleanup)
            size = os.path.getsize(archive) / MiB
            print(report_line(f"{key} ({size:.1f} MiB) time", ours_s, theirs_s, TIME_GOAL))
            print(report_line(f"{key} time, 7zz x unflushed", ours_u, theirs_u, None))
            print(report_line(f"{key} peak memory", ours_m, theirs_m, MEMORY_GOAL, unit="MiB"))
            if key == "bzip2":
                pinned_line(ours, theirs_flushed, opts.pairs, cleanup)
        cleanup()
        print(machine_line())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
