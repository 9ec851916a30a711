"""Runs the driver in a user and mount namespace of its own (`unshare -rm`), after a set-up
script that may mount there what a test needs (a small tmpfs as a full disk, a binfmt_misc
with a loader registered). Works unprivileged and as root; a machine without such namespaces
gets None, and the test skips with a clear message."""
import os
import subprocess

SKIP_REASON = "user and mount namespaces (unshare -rm) are unavailable here"


def driver_in_namespace(folder, driver, setup):
    """A command that runs `driver` with its arguments after the shell text `setup` inside a
    new user and mount namespace, or None when `setup` cannot run there. The files of the
    command are written into `folder`."""
    inner = os.path.join(folder, "namespace-setup")
    with open(inner, "w") as f:
        f.write("#!/bin/sh\nset -e\n" + setup + "\n"
                '[ "$1" = --probe ] && exit 0\n'
                f"exec '{os.path.abspath(driver)}' \"$@\"\n")
    os.chmod(inner, 0o755)
    probe = subprocess.run(["unshare", "-rm", inner, "--probe"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return None
    command = os.path.join(folder, "driver-in-namespace")
    with open(command, "w") as f:
        f.write(f"#!/bin/sh\nexec unshare -rm '{inner}' \"$@\"\n")
    os.chmod(command, 0o755)
    return command
