"""Shims a test preloads into a driver (LD_PRELOAD) to change what a few library calls return:
each is a C file beside the test, built here into a folder of its own.

    folder, shim = build_shim(os.path.join(HERE, "failing_flush.c"))
    ... run the driver with LD_PRELOAD=shim ...
    shutil.rmtree(folder)
"""
import os
import subprocess
import tempfile

# Faults of the disk and of the file system at chosen steps (a kill, EIO, ENOSPC, renames
# refused): see the file's own comment.
FS_FAULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shims", "fs_faults.c")


def build_shim(source):
    """(folder, library): the C file `source` built into a shared library in a new folder that
    every user may read, so that a driver run as an ordinary user loads it too. The caller
    removes the folder."""
    name = os.path.splitext(os.path.basename(source))[0]
    folder = tempfile.mkdtemp(prefix=f"qv-{name}-")
    os.chmod(folder, 0o755)
    library = os.path.join(folder, name + ".so")
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", library, source, "-ldl"], check=True)
    return folder, library
