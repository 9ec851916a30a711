#!/usr/bin/env python3
"""Times the image commands on a 400 MiB image against the reference tools.

    python3 bench/image_bench.py [path to qv-dispatch] [--size-mib N] [--runs N]

verify_iso (through the driver) is compared with one `md5sum` of the same file; patch_game
(with a digest to check: two source digests, one copy, one output digest) with three
`md5sum` runs plus one `cp`. Every figure is the best of --runs runs with the file in the
page cache. Also prints the driver's peak memory (VmHWM) after the patch.
Goals: verify_iso <= 1.0 x md5sum, patch_game <= 1.0 x (3 x md5sum + cp), peak < 64 MiB.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "launcher",
                                "tests"))
import image_fixtures as fx  # noqa: E402
import qvdriver  # noqa: E402


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def best_interleaved(runs, *fns):
    """Best time of each function over `runs` rounds, the functions taking turns in every
    round so that a slow spell of the machine weighs on all of them alike."""
    times = [[] for _ in fns]
    for _ in range(runs):
        for i, fn in enumerate(fns):
            times[i].append(timed(fn))
    return [min(t) for t in times]


def tool(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver", nargs="?", default="build/tools/qv-dispatch")
    parser.add_argument("--size-mib", type=int, default=400)
    parser.add_argument("--runs", type=int, default=5)
    opts = parser.parse_args()
    driver_path = os.path.abspath(opts.driver)

    work = tempfile.mkdtemp(prefix="qv-bench-")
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

        tool("md5sum", image)  # warm the page cache

        def cp():
            if os.path.exists(copy):
                os.remove(copy)
            tool("cp", image, copy)

        def patch():
            if os.path.exists(out):
                os.remove(out)
            d.ok("patch_game", {"isoPath": image, "ppfPath": ppf, "outPath": out,
                                "expectedMd5": expected_md5})

        d = qvdriver.Driver(options=fx.clean_options(image), driver=driver_path, timeout=600)
        md5sum, verify, cp_time, patch_time = best_interleaved(
            opts.runs, lambda: tool("md5sum", image),
            lambda: d.ok("verify_iso", {"path": image}), cp, patch)
        peak = peak_memory_kib(d._proc.pid)
        d.close()

        reference = 3 * md5sum + cp_time
        print(f"image: {size / (1 << 20):.1f} MiB, best of {opts.runs} runs")
        print(f"md5sum                 {md5sum:8.3f} s")
        print(f"cp                     {cp_time:8.3f} s")
        print(f"verify_iso             {verify:8.3f} s   ratio to md5sum: "
              f"{verify / md5sum:.2f} (goal <= 1.0)")
        print(f"patch_game             {patch_time:8.3f} s   ratio to 3 x md5sum + cp "
              f"({reference:.3f} s): {patch_time / reference:.2f} (goal <= 1.0)")
        print(f"driver peak memory     {peak / 1024:8.1f} MiB (goal < 64)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
