"""Shared pieces of the integration tests that must not see the caller's proxies or Windows
folders (release feed, lobby, task replies): a clean environment, a driver on a fresh profile
and data folder, and replies as (succeeded, value or failure text) pairs."""
import json
import os
import shutil
import tempfile

from qvdriver import Driver

MANIFEST = "/installer/latest.json"
STATS = "/installer/stats.json"
# The smallest manifest the launcher reads: the patch entry's required fields.
MINIMAL_MANIFEST = json.dumps({"patch": {"version": "1.4", "url": "https://x.example/p.zip",
                                         "zip_md5": "z", "patched_iso_md5": "p"}})
UNREACHABLE = "Couldn't reach the Quorvale download server: "

# Variables of the caller's environment that would change what the launcher does.
_DROPPED = {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "localappdata", "userprofile",
            "programfiles", "programw6432", "programfiles(x86)", "onedrive", "onedriveconsumer",
            "onedrivecommercial"}


def clean_environment(**extra):
    """The caller's environment without proxies and Windows folders, plus `extra`."""
    env = {k: v for k, v in os.environ.items() if k.lower() not in _DROPPED}
    env.update({k: str(v) for k, v in extra.items()})
    return env


def start_driver(test, exe, options=(), env=None):
    """A driver whose LOCALAPPDATA and USERPROFILE (unless `env` sets them) are fresh folders;
    `driver.data_dir` is the launcher's data folder. Closed when the test ends."""
    root = tempfile.mkdtemp(prefix="qv-feed-")
    test.addCleanup(shutil.rmtree, root, True)
    env = clean_environment() if env is None else dict(env)
    env.setdefault("LOCALAPPDATA", os.path.join(root, "local"))
    env.setdefault("USERPROFILE", os.path.join(root, "profile"))
    os.makedirs(env["USERPROFILE"], exist_ok=True)
    driver = Driver(os.path.abspath(exe), env=env, options=list(options), cwd=root)
    test.addCleanup(driver.__exit__)
    driver.root = root
    driver.env = env
    driver.data_dir = os.path.join(env["LOCALAPPDATA"], "Quorvale")
    return driver


def result(driver, cmd, args=None, timeout=60):
    """(True, value) or (False, failure text) of one call."""
    reply = driver.call(cmd, args, timeout)
    return ("ok" in reply), reply.get("ok", reply.get("err"))
