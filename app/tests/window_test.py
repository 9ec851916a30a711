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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testing", "python"))
from descendants import end_and_wait_for_all_it_started  # noqa: E402
from fake_lobby import FakeLobby  # noqa: E402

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


def region(window, box):
    """A digest of the pixels of a part of the window, and the number of their colours."""
    digest, colours = probe("region", window, *(str(v) for v in box)).split()
    return digest, int(colours)


def drawn_region(window, box, unlike=None, timeout=30.0):
    """The digest of a part of the window once something is drawn there (more than the two
    colours of a background) that differs from `unlike`, and has stopped changing (the same
    three times, 0.4 s apart): what the player is left looking at. A loaded machine may take
    seconds to show a frame."""
    seen = []

    def settled():
        digest, colours = region(window, box)
        seen.append(digest if colours > 2 and digest != unlike else None)
        if len(seen) >= 3 and seen[-1] and len(set(seen[-3:])) == 1:
            return seen[-1]
        time.sleep(0.4)
        return None

    return wait_for("the window to show it", settled, timeout)


class DrivenPage(unittest.TestCase):
    def launch(self, script, seed=None, prepare=None, env=None):
        launch = Launch(TEST_HOST, env={"QV_TEST_PAGE_SCRIPT": page_script(script), **(env or {})})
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
            // Plug-in arguments that are refused are answered at once, before anything opens.
            out.badPlugins = [];
            for (const [op, args] of [
              ["plugin:opener|open_url", {}],
              ["plugin:dialog|open", { multiple: true }],
              ["plugin:dialog|open", { directory: "yes", multiple: true }],
              ["plugin:dialog|open", { filters: [{ name: "Disc image", extensions: [5] }] }],
              ["plugin:dialog|message", { message: "Replace?", cancelLabel: 7 }],
              ["plugin:notification|notify", { title: "x", body: [] }],
            ]) out.badPlugins.push(await settle(q.invoke(op, args)));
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
        self.assertEqual(
            out["badPlugins"],
            [
                {"err": "invalid args `url` for plugin:opener|open_url: missing required key url"},
                {"err": "plugin:dialog|open chooses one path only"},
                {"err": "invalid args `directory` for plugin:dialog|open: expected a boolean"},
                {"err": "invalid args `filters` for plugin:dialog|open: expected a list of {name, extensions}"},
                {"err": "invalid args `cancelLabel` for plugin:dialog|message: expected a string"},
                {"err": "invalid args `body` for plugin:notification|notify: expected a string"},
            ],
        )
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

    def test_the_course_footer_shows_the_page_it_is_on_with_compositing_on_and_off(self):
        # The footer is held at the window's bottom edge; its page counter must be drawn anew
        # when the page turns, which accelerated compositing once skipped. The page reports
        # each step in packageDir and waits for the next word in nickname.
        script = """
            const until = async (found) => {
              for (;;) {
                const value = await found();
                if (value) return value;
                await new Promise((r) => setTimeout(r, 50));
              }
            };
            const word = (w) => until(async () => (await q.invoke("get_state", {})).nickname === w);
            const report = async (step) => {
              await until(() => [...document.images].every((i) => i.complete));
              await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
              const counter = document.querySelector(".course__count");
              const box = counter.getBoundingClientRect();
              await record("packageDir", {
                step,
                count: counter.textContent,
                box: [box.left, box.top, box.right, box.bottom],
              });
            };
            (await until(() => [...document.querySelectorAll(".menuitem")]
              .find((b) => b.textContent.includes("Academy")))).click();
            (await until(() => document.querySelector(".coursecard"))).click();
            await until(() => document.querySelector(".course__count"));
            await report("first");
            await word("next");
            document.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
            await report("second");
            """
        for compositing in ("on", "off"):
            with self.subTest(compositing=compositing):
                app = self.launch(script, env={"QV_TEST_COMPOSITING": compositing})
                try:
                    self.turn_a_course_page(app)
                finally:
                    # The next run must not find this window.
                    app.close()
                    wait_for("the window to go", lambda: probe("count", TITLE) == "0")

    def turn_a_course_page(self, app):
        window = app.window()

        def step(name, word=None):
            if word:
                app.seed_state(**{**app.state(), "nickname": word})

            def reported():
                report = json.loads((app.state() or {}).get("packageDir") or "null")
                return report if report and report["step"] == name else None

            return wait_for(name, reported)

        first = step("first")
        self.assertEqual(first["count"], "Page 1 of 6")
        # The counter's box with a pixel around it, the same on both pages.
        left, top, right, bottom = first["box"]
        box = [int(left) - 1, int(top) - 1, int(right - left) + 3, int(bottom - top) + 3]
        shown_first = drawn_region(window, box)
        second = step("second", "next")
        self.assertEqual(second["count"], "Page 2 of 6")
        self.assertEqual(second["box"], first["box"])
        # With the fault the counter is never drawn again: it keeps showing page 1.
        drawn_region(window, box, unlike=shown_first)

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

    def test_file_and_folder_dialogs_open_in_a_real_folder(self):
        # Each dialog in turn; its answer (or null once closed unanswered) goes to packageDir.
        script = """
            const home = (await q.invoke("get_state", {})).lobbyAddress;
            const answers = [];
            const ask = async (args) => {
              answers.push(await settle(q.invoke("plugin:dialog|open", { multiple: false, ...args })));
              await record("packageDir", answers);
            };
            await ask({ directory: false, title: "Pick a disc image",
                        filters: [{ name: "Disc image", extensions: ["iso"] }] });
            await ask({ directory: true, title: "Pick a folder" });
            await ask({ directory: false, title: "Where is PPSSPP?",
                        defaultPath: home + "/Games/PPSSPP/PPSSPPWindows64.exe" });
            await ask({ directory: true, title: "Pick the package", defaultPath: home + "/Saves" });
            await ask({ directory: false, title: "Pick a patch", defaultPath: home + "/Gone/x.ppf" });
            """

        def files(app):
            os.makedirs(os.path.join(app.home, "Games", "PPSSPP"))
            os.makedirs(os.path.join(app.home, "Saves"))
            for name in ("game.iso", "Games/PPSSPP/PPSSPPWindows64.exe"):
                with open(os.path.join(app.home, name), "w") as f:
                    f.write("x")
            app.seed_state(lobbyAddress=app.home)

        app = self.launch(script, prepare=files)
        app.window()
        home = app.home
        # What the player does in each: a name typed (which searches the folder shown), then
        # Return; or Return alone for what the dialog offers at once. Return again while the
        # dialog stays: on a loaded machine the folder's list or the search may come late.
        for title, name in (
            ("Pick a disc image", "game.iso"),
            ("Pick a folder", None),
            ("Where is PPSSPP?", None),
            ("Pick the package", None),
            ("Pick a patch", "game.iso"),
        ):
            dialog = app.window(title)
            if name:
                time.sleep(1)
                probe("type", dialog, name)
            for _ in range(5):
                time.sleep(1)
                probe("type", dialog, "\n")
                if probe("count", title) == "0":
                    break
            else:
                close_until_gone(dialog, title)
        answers = json.loads(app.wait_state("packageDir"))
        while len(answers) < 5:
            time.sleep(0.2)
            answers = json.loads(app.state()["packageDir"])
        self.maxDiff = None
        self.assertEqual(
            answers,
            [
                {"ok": os.path.join(home, "game.iso")},
                {"ok": home},
                {"ok": os.path.join(home, "Games", "PPSSPP", "PPSSPPWindows64.exe")},
                {"ok": os.path.join(home, "Saves")},
                {"ok": os.path.join(home, "game.iso")},
            ],
        )

    def test_outside_links_open_in_the_system_handler_and_the_page_stays(self):
        app = self.launch(
            """
            const opens = [];
            const invoke = q.invoke;
            q.invoke = (name, args) => {
              const reply = invoke.call(q, name, args);
              if (name === "plugin:opener|open_url") opens.push(reply.catch(() => null));
              return reply;
            };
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
            // Every address the page asked the opener for has been handed over or refused.
            await Promise.all(opens);
            await record("packageDir", { href: location.href, ran: typeof window.__ran });
            """,
            prepare=self.install_fake_browser,
        )
        opened_log = os.path.join(app.home, "opened.txt")
        window = app.window()
        result = json.loads(app.wait_state("packageDir"))
        self.assertEqual(result, {"href": "qv://app/", "ran": "undefined"})
        opened = wait_for("the links to open", lambda: self.read_lines(opened_log, 2))
        # Once the program has ended and so has every handler it started, nothing more opens.
        code, err = end_and_wait_for_all_it_started(
            lambda: (close_until_gone(window, TITLE), app.finish())[1])
        self.assertEqual(code, 0, err)
        self.assertEqual(
            sorted(self.read_lines(opened_log, 0)),
            ["https://example.test/news?a=1&b=2", "mailto:team@example.test"],
            opened,
        )

    def test_lobby_lines_reach_the_page_in_order_then_one_close(self):
        hostile = [
            '{"type":"chat","text":"</script><script>window.__pwned=1</script>"}',
            '"); window.__pwned = 1; ("',
            "\\\" ` ${window.__pwned = 1} \u2028\u2029 \x01 é✓",
            "",
            "not json at all",
        ]
        numbered = ['{"type":"n","n":%d,"pad":"%s"}' % (i, "p" * (i % 97)) for i in range(20000)]
        with FakeLobby() as lobby:
            app = self.launch(
                """
                const got = [];
                const closings = [];
                q.listen("lobby:message", (p) => got.push(p));
                q.listen("lobby:closed", (p) => {
                  closings.push(p);
                  // Anything that would come after the close has time to arrive first.
                  if (closings.length === 1) setTimeout(() => record("packageDir",
                    { got, closings, pwned: typeof window.__pwned }), 1000);
                });
                const connected = await settle(q.invoke("lobby_connect", { address: "%s" }));
                if (connected.err) await record("packageDir", connected);
                """ % lobby.address
            )
            peer = lobby.accept(timeout=60)
            self.assertEqual(json.loads(peer.recv_line(timeout=60))["type"], "hello")
            # A burst in one go, then lines trickling in, then the end of the stream.
            peer.send("".join(line + "\r\n" for line in hostile + numbered).encode())
            for i in range(3):
                time.sleep(0.05)
                peer.send(b"late %d\n" % i)
            peer.close()
            result = json.loads(app.wait_state("packageDir"))
        self.assertNotIn("err", result)
        self.assertEqual(result["closings"], [None])
        self.assertEqual(result["pwned"], "undefined")
        self.assertEqual(len(result["got"]), len(hostile) + len(numbered) + 3)
        self.assertEqual(result["got"], hostile + numbered + ["late 0", "late 1", "late 2"])

    def test_the_window_answers_and_draws_while_a_main_command_waits(self):
        # `game_state` waits on a console program that the test holds; the shell still answers
        # the page, the page's change reaches the screen, and in-order commands keep their order.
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
