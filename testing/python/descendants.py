"""Waiting until every process a program started has ended: the sign that nothing it started
can still write, where a fixed pause would only hope so.

    code = end_and_wait_for_all_it_started(driver.close)

While `end` runs, this test process is a child subreaper: whatever the ended program leaves
running is handed to it, and it reaps them all before returning.
"""
import ctypes
import os
import time

PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)


def end_and_wait_for_all_it_started(end, timeout=30):
    """Calls `end`, which ends a program this process started and waits for it, then waits
    until every process that program started (and what those started) has ended; returns what
    `end` returned. Fails after `timeout` seconds if one is still running."""
    if _libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "cannot become the reaper of the program's processes")
    try:
        ended = end()
        deadline = time.monotonic() + timeout
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return ended  # none left
            if pid == 0:
                if time.monotonic() > deadline:
                    raise TimeoutError("a process the program started is still running")
                time.sleep(0.01)
    finally:
        _libc.prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)
