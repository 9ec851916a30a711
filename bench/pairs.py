"""Paired timing for the benchmarks: our side and the reference take turns, pair after pair,
so a slow spell of the machine weighs on both alike; the ratio of each pair is kept and the
report gives the min and the median of those ratios, never a best-of-each taken apart."""
import os
import statistics
import time

MIN_PAIRS = 5


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def paired_values(ours, theirs, pairs=7, before=None):
    """Runs `ours` and `theirs` in alternating order (ours first in even pairs, theirs first
    in odd ones); `before` runs before every single run. Returns two lists of what the runs
    returned, one entry per pair."""
    pairs = max(pairs, MIN_PAIRS)
    ours_v, theirs_v = [], []
    for i in range(pairs):
        order = [(ours, ours_v), (theirs, theirs_v)]
        if i % 2:
            order.reverse()
        for fn, into in order:
            if before:
                before()
            into.append(fn())
    return ours_v, theirs_v


def paired(ours, theirs, pairs=7, before=None):
    """Times `ours` and `theirs` in alternating order (see `paired_values`), `before` untimed.
    Returns two lists of seconds, one entry per pair."""
    return paired_values(lambda: timed(ours), lambda: timed(theirs), pairs, before)


def ratios(ours, theirs):
    """Per-pair ratios ours / theirs (lower is better for times)."""
    return [a / b for a, b in zip(ours, theirs)]


def summary(values):
    return min(values), statistics.median(values)


def machine_line():
    load1, load5, _ = os.getloadavg()
    return f"load average {load1:.1f} / {load5:.1f} on {os.cpu_count()} cores"


def report_line(name, ours, theirs, goal, unit="s", higher_is_better=False):
    """One line: median figures of both sides, min and median of the per-pair ratios, and
    whether the median ratio meets the goal (a goal of None: the ratio is for information
    only). For rates (higher is better) the ratio is taken reference / ours so that, as for
    times, below 1 means we lead."""
    r = ratios(theirs, ours) if higher_is_better else ratios(ours, theirs)
    lo, med = summary(r)
    line = (f"{name:<28} ours {statistics.median(ours):>10.4g} {unit}  "
            f"ref {statistics.median(theirs):>10.4g} {unit}  ratio min {lo:.2f} median {med:.2f}")
    if goal is None:
        return f"{line} (n={len(r)})"
    verdict = "ok" if med <= goal else "OVER GOAL"
    return f"{line} (goal <= {goal:.2f}, n={len(r)})  {verdict}"
