"""The real window under Xvfb (no window manager): the program as shipped, and the test host
(the same start-up with a page script and a failing context as test hooks).

Run as: python3 window_test.py PROGRAM TEST_HOST X11_PROBE, inside xvfb-run.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

PROGRAM, TEST_HOST, PROBE = sys.argv[1:4]
TITLE = "Quorvale Launcher"


def probe(*args):
    done = subprocess.run([PROBE, *args], capture_output=True, text=True, timeout=90)
    if done.returncode != 0:
        raise AssertionError(f"qv-x11-probe {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout.strip()


def wait_for(what, check, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def close_until_gone(window, title):
    """Asks a window to close until it has gone: a request that reaches a window still being
    set up is not acted on."""

    def closed():
        probe("close", window)
        time.sleep(0.2)
        return probe("count", title) == "0"

    wait_for(f"{title} to close", closed)


class Launch:
    """One run of the program (or the test host) with its own data and settings folders."""

    def __init__(self, exe, env=None, drop=()):
        self.home = tempfile.mkdtemp(prefix="qv-window-")
        self.local = os.path.join(self.home, "local")
        base = {k: v for k, v in os.environ.items() if k not in drop}
        base.update(
            LOCALAPPDATA=self.local,
            HOME=self.home,
            XDG_CACHE_HOME=os.path.join(self.home, "cache"),
            XDG_CONFIG_HOME=os.path.join(self.home, "config"),
            XDG_DATA_HOME=os.path.join(self.home, "data"),
            # The page checks for updates at start: keep that on this machine, refused at once.
            HTTP_PROXY="http://127.0.0.1:9",
            HTTPS_PROXY="http://127.0.0.1:9",
            ALL_PROXY="http://127.0.0.1:9",
            NO_PROXY="",
        )
        base.update(env or {})
        self.env = base
        self.exe = exe
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(
            [self.exe], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
        )
        return self

    def window(self, title=TITLE):
        return probe("find", title, "60000")

    def state_path(self):
        return os.path.join(self.local, "Quorvale", "state.json")

    def seed_state(self, **fields):
        os.makedirs(os.path.dirname(self.state_path()), exist_ok=True)
        with open(self.state_path(), "w", encoding="utf-8") as f:
            json.dump(fields, f)

    def state(self):
        try:
            with open(self.state_path(), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def wait_state(self, key, value=None):
        def check():
            found = (self.state() or {}).get(key)
            return found if found is not None and (value is None or found == value) else None

        return wait_for(f"{key} in state.json", check)

    def finish(self, timeout=60):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            raise AssertionError(f"the program did not end; stderr: {err}")
        return self.proc.returncode, err

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()
        shutil.rmtree(self.home, ignore_errors=True)


def page_script(body):
    """A test script for the page: runs `body` (async) once the page has loaded."""
    return textwrap.dedent(
        """
        window.addEventListener("load", async () => {
          const q = window.__QV__;
          const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
          const record = async (field, value) => {
            const state = await q.invoke("get_state", {});
            await q.invoke("set_state", { next: { ...state, [field]: JSON.stringify(value) } });
          };
          %s
        });
        """
    ) % textwrap.indent(textwrap.dedent(body), "  ")


class ProgramWindow(unittest.TestCase):
    def launch(self, exe=PROGRAM, **kw):
        launch = Launch(exe, **kw)
        self.addCleanup(launch.close)
        return launch.start()

    def test_window_title_size_icon_and_a_page_that_renders(self):
        app = self.launch()
        window = app.window()
        self.assertEqual(probe("count", TITLE), "1")
        self.assertEqual(probe("geometry", window), "820 720")
        self.assertEqual(probe("min-size", window), "700 600")
        self.assertEqual(probe("icon", window), "32x32")
        shot = os.path.join(app.home, "window.png")
        # The placeholder page draws text on white: many colours once it has rendered.
        wait_for("the page to render", lambda: int(probe("screenshot", window, shot)) > 16)
        probe("close", window)
        code, err = app.finish()
        self.assertEqual(code, 0, err)
        # Start-up and a close write nothing into the launcher's data folder.
        self.assertFalse(os.path.exists(os.path.join(app.local, "Quorvale")))

    def test_sigterm_closes_the_window_with_exit_code_0(self):
        app = self.launch()
        app.window()
        app.proc.send_signal(signal.SIGTERM)
        code, err = app.finish()
        self.assertEqual(code, 0, err)

    def test_without_a_display_the_start_fails_with_101(self):
        app = self.launch(drop=("DISPLAY", "WAYLAND_DISPLAY"))
        code, err = app.finish()
        self.assertEqual(code, 101)
        self.assertEqual(
            err, "error while running the Quorvale Launcher: cannot open the display (DISPLAY is not set)\n"
        )

    def test_a_failing_context_build_ends_with_101_and_its_text(self):
        app = self.launch(TEST_HOST, env={"QV_TEST_CONTEXT_FAILURE": "the icons went missing"})
        code, err = app.finish()
        self.assertEqual(code, 101)
        self.assertEqual(
            err, "the icons went missing\nbuilding the application context failed during creation\n"
        )
        self.assertEqual(probe("count", TITLE), "0")


class DrivenPage(unittest.TestCase):
    def launch(self, script, seed=None, prepare=None):
        launch = Launch(TEST_HOST, env={"QV_TEST_PAGE_SCRIPT": page_script(script)})
        self.addCleanup(launch.close)
        if seed is not None:
            launch.seed_state(**seed)
        if prepare:
            prepare(launch)
        return launch.start()

    def test_commands_and_shell_operations_round_trip_from_the_page(self):
        hostile = "</script><script>window.__pwned=1</script>\"');window.__pwned=1;//"
        app = self.launch(
            """
            const out = {};
            out.version = await settle(q.invoke("plugin:app|version", {}));
            out.state = await settle(q.invoke("get_state", {}));
            out.unknown = await settle(q.invoke("get_State", {}));
            out.badArgs = await settle(q.invoke("flash_window", { on: 1 }));
            out.bytes = await settle(q.invoke("flash_window", new Uint8Array([1])));
            out.refused = await settle(q.invoke("plugin:window|set_title", { title: "x" }));
            out.granted = await settle(q.invoke("plugin:notification|is_permission_granted", {}));
            out.webPermission = Notification.permission;
            out.badUrl = await settle(q.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }));
            const index = await fetch("/");
            out.index = [index.status, index.headers.get("content-type")];
            out.missing = (await fetch("/no/such/file.js")).status;
            out.pwned = typeof window.__pwned;
            out.flash = await settle(q.invoke("flash_window", { on: true }));
            q.listen("window:focus-changed", async (focused) => {
              await record("lobbyAddress", focused);
              if (focused) setTimeout(() => q.invoke("quit_app", {}), 1500);
            });
            await record("packageDir", out);
            """,
            seed={"nickname": hostile},
        )
        window = app.window()
        out = json.loads(app.wait_state("packageDir"))
        self.assertEqual(out["version"], {"ok": "0.13.1"})
        self.assertEqual(out["state"]["ok"]["nickname"], hostile)
        self.assertEqual(out["pwned"], "undefined")
        self.assertEqual(out["unknown"], {"err": "Command get_State not found"})
        self.assertEqual(
            out["badArgs"],
            {"err": "invalid args `on` for command `flash_window`: invalid type: integer `1`, expected a boolean"},
        )
        self.assertEqual(
            out["bytes"],
            {
                "err": "invalid args `on` for command `flash_window`: command flash_window expected a "
                "value for key on but the IPC call used a bytes payload"
            },
        )
        self.assertEqual(out["refused"], {"err": "plugin:window|set_title not allowed by the launcher's permissions"})
        self.assertEqual(out["granted"], {"ok": True})
        self.assertEqual(out["webPermission"], "granted")
        self.assertIn("Not allowed to open file:///etc/passwd", out["badUrl"]["err"])
        self.assertEqual(out["index"], [200, "text/html"])
        self.assertEqual(out["missing"], 404)
        self.assertEqual(out["flash"], {"ok": None})

        # flash_window asks for attention until the window next comes to the foreground.
        self.assertEqual(probe("urgent", window), "1")
        probe("unfocus")
        app.wait_state("lobbyAddress", "false")
        self.assertEqual(probe("urgent", window), "1")
        probe("focus", window)
        app.wait_state("lobbyAddress", "true")
        self.assertEqual(probe("urgent", window), "0")
        # quit_app, called from the focus event, ends the program with 0.
        code, err = app.finish()
        self.assertEqual(code, 0, err)

    def test_dialogs_answer_when_closed(self):
        app = self.launch(
            """
            const message = settle(q.invoke("plugin:dialog|message", {
              message: "Replace your save data?", title: "This will delete your teams", kind: "warning" }));
            const custom = settle(q.invoke("plugin:dialog|message", {
              message: "Reset?", title: "This patch resets your save data", kind: "warning",
              okLabel: "Proceed", cancelLabel: "Pause updating" }));
            const file = settle(q.invoke("plugin:dialog|open", {
              directory: false, multiple: false, title: "Where is PPSSPP?",
              filters: [{ name: "PPSSPP", extensions: ["exe"] }] }));
            await record("packageDir", [await message, await custom, await file]);
            """
        )
        app.window()
        # The last modal dialog holds the grab, so they close in the reverse order of opening.
        for title in ("Where is PPSSPP?", "This patch resets your save data", "This will delete your teams"):
            close_until_gone(app.window(title), title)
        answers = json.loads(app.wait_state("packageDir"))
        self.assertEqual(answers, [{"ok": "Cancel"}, {"ok": "Pause updating"}, {"ok": None}])

    def test_outside_links_open_in_the_system_handler_and_the_page_stays(self):
        app = self.launch(
            """
            const link = (href, attrs = {}) => {
              const a = document.createElement("a");
              a.href = href;
              a.textContent = href;
              Object.assign(a, attrs);
              document.body.append(a);
              return a;
            };
            link("https://example.test/news?a=1&b=2", { target: "_blank" }).click();
            link("mailto:team@example.test").dispatchEvent(new MouseEvent("click",
              { bubbles: true, cancelable: true, ctrlKey: true, button: 0 }));
            link("tel:+15551234", { target: "_blank" }).dispatchEvent(new MouseEvent("click",
              { bubbles: true, cancelable: true, altKey: true, button: 0 }));
            const handled = link("https://example.test/handled", { target: "_blank" });
            handled.addEventListener("click", (e) => e.preventDefault());
            handled.click();
            link("file:///etc/hostname", { target: "_blank" }).click();
            link("javascript:window.__ran=1", { target: "_blank" }).click();
            window.open("https://example.test/popup");
            await new Promise((r) => setTimeout(r, 1500));
            await record("packageDir", { href: location.href, ran: typeof window.__ran });
            """,
            prepare=self.install_fake_browser,
        )
        opened_log = os.path.join(app.home, "opened.txt")
        app.window()
        result = json.loads(app.wait_state("packageDir"))
        self.assertEqual(result, {"href": "qv://app/", "ran": "undefined"})
        opened = wait_for("the links to open", lambda: self.read_lines(opened_log, 2))
        time.sleep(0.5)  # anything else that might still open
        self.assertEqual(
            sorted(self.read_lines(opened_log, 0)),
            ["https://example.test/news?a=1&b=2", "mailto:team@example.test"],
            opened,
        )

    def test_the_window_answers_and_draws_while_a_main_command_waits(self):
        # `game_state` waits on a console program that the test holds; the shell still answers
        # the page, the page's change reaches the screen, and main commands keep their order.
        app = self.launch(
            """
            const order = [];
            const held = q.invoke("game_state", {}).then(() => order.push("game_state"));
            const queued = q.invoke("get_state", {}).then(() => order.push("get_state"));
            order.push(await q.invoke("plugin:app|version", {}));
            const mark = document.createElement("div");
            mark.style.cssText =
              "position:fixed;left:0;top:0;width:200px;height:200px;background:#ff00ff;z-index:99";
            document.body.append(mark);
            await Promise.all([held, queued]);
            await record("packageDir", order);
            """,
            prepare=self.install_held_tasklist,
        )
        window = app.window()
        wait_for("a console program to be held", lambda: os.path.exists(app.held_started))
        wait_for("the page's mark on screen", lambda: int(probe("pixels", window, "ff00ff")) > 20000)
        self.assertIsNone(app.state())
        with open(app.held_release, "w"):
            pass
        order = json.loads(app.wait_state("packageDir"))
        self.assertEqual(order, ["0.13.1", "game_state", "get_state"])

    @staticmethod
    def install_held_tasklist(app):
        """Puts a `tasklist` first on PATH that prints nothing and ends only once the test
        releases it (or after 90 s)."""
        bin_dir = os.path.join(app.home, "bin")
        os.makedirs(bin_dir)
        app.held_started = os.path.join(app.home, "tasklist-started")
        app.held_release = os.path.join(app.home, "tasklist-release")
        script = os.path.join(bin_dir, "tasklist")
        with open(script, "w") as f:
            f.write(
                "#!/bin/sh\n"
                f'touch "{app.held_started}"\n'
                "i=0\n"
                f'while [ ! -e "{app.held_release}" ] && [ $i -lt 1800 ]; do sleep 0.05; i=$((i+1)); done\n'
            )
        os.chmod(script, 0o755)
        app.env["PATH"] = bin_dir + os.pathsep + app.env.get("PATH", "")

    @staticmethod
    def read_lines(path, at_least):
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().split()
        except OSError:
            return None
        return lines if len(lines) >= at_least else None

    @staticmethod
    def install_fake_browser(app):
        """Makes a script the default handler of outside addresses for this run."""
        log = os.path.join(app.home, "opened.txt")
        script = os.path.join(app.home, "fake-browser.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
        os.chmod(script, 0o755)
        apps = os.path.join(app.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        schemes = ["http", "https", "mailto", "tel"]
        with open(os.path.join(apps, "qv-fake-browser.desktop"), "w") as f:
            f.write(
                "[Desktop Entry]\nType=Application\nName=Fake browser\nNoDisplay=true\n"
                f"Exec={script} %u\n"
                "MimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n"
            )
        os.makedirs(app.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(app.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in schemes:
                f.write(f"x-scheme-handler/{s}=qv-fake-browser.desktop\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
