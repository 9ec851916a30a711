#!/usr/bin/env python3
"""Times the image commands on a 400 MiB image against the reference tools.

    python3 bench/image_bench.py [--build DIR] [--size-mib N] [--pairs N]

verify_iso (through the headless driver, one process for all runs) is paired with one
`md5sum` of the same file; patch_game with a digest to check (two source digests, one copy,
one output digest, the output flushed to the disk before it is named) with three `md5sum`
runs plus one `cp` and a flush of the copy (`sync FILE`). The two sides alternate, pair after
pair, with the image in the page cache; the outputs of the previous run are removed, untimed,
before each run. Also prints the driver's peak memory (VmHWM) after every run.
Goals: verify_iso <= 1.0 x md5sum, patch_game <= 1.0 x (3 x md5sum + cp + sync),
peak < 64 MiB.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "testing", "python"))
import image_fixtures as fx  # noqa: E402
import qvdriver  # noqa: E402
from pairs import machine_line, paired, report_line  # noqa: E402

PEAK_GOAL_MIB = 64


def tool(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def remove(*paths):
    for path in paths:
        if os.path.exists(path):
            os.remove(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--size-mib", type=int, default=400)
    parser.add_argument("--pairs", type=int, default=7)
    opts = parser.parse_args()
    driver = os.path.join(os.path.abspath(opts.build), "tools", "qv-dispatch")

    work = tempfile.mkdtemp(prefix="qv-image-bench-")
    try:
        big = os.urandom(1 << 20) * opts.size_mib
        image = fx.make_game_image(work, "clean.iso", extra={"PSP_GAME/USRDIR/DATA.BIN": big})
        del big
        size = os.path.getsize(image)
        records = [(fx.find(image, b"ULUS-10297") + 5, b"99999")]
        ppf = os.path.join(work, "p.ppf")
        with open(ppf, "wb") as f:
            f.write(fx.ppf(records))
        expected = os.path.join(work, "expected.iso")
        fx.apply(image, records, expected)
        expected_md5 = fx.md5_of(expected)
        os.remove(expected)
        out = os.path.join(work, "out.iso")
        copy = os.path.join(work, "copy.iso")

        print(f"image: {size / (1 << 20):.1f} MiB; {machine_line()}")
        tool("md5sum", image)  # the image in the page cache before the first pair

        env = qvdriver.environment({"LOCALAPPDATA": os.path.join(work, "local")})
        with qvdriver.Driver(driver, env=env, options=fx.clean_options(image)) as d:
            def verify():
                assert d.ok("verify_iso", {"path": image}, timeout=600)["status"] == "clean"

            def patch():
                d.ok("patch_game", {"isoPath": image, "ppfPath": ppf, "outPath": out,
                                    "expectedMd5": expected_md5}, timeout=600)

            def tools_patch():
                for _ in range(3):
                    tool("md5sum", image)
                tool("cp", image, copy)
                tool("sync", copy)  # the launcher flushes its output before naming it

            verify_ours, md5sum = paired(verify, lambda: tool("md5sum", image), opts.pairs)
            patch_ours, tools = paired(patch, tools_patch, opts.pairs,
                                       before=lambda: remove(out, copy))
            peak = peak_memory_kib(d.proc.pid)
        remove(out, copy)

        print(report_line("verify_iso / md5sum", verify_ours, md5sum, 1.0))
        print(report_line("patch_game / md5sum,cp,sync", patch_ours, tools, 1.0))
        verdict = "ok" if peak / 1024 < PEAK_GOAL_MIB else "OVER GOAL"
        print(f"{'driver peak memory':<28} {peak / 1024:.1f} MiB (goal < {PEAK_GOAL_MIB})  "
              f"{verdict}")
        print(machine_line())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
