#!/usr/bin/env python3
"""The window driver end to end: the demo installer on a fresh emulated system, shown in a real
SDL window on an Xvfb display of the test's own, driven by xdotool as a person would, checked
against the answer scripts' installations on other fresh systems.

  window_test.py CASE SOURCE_DIR BIN_DIR

CASE: mouse-custom, keyboard-express, screenshot, record, selection. Exit 0 passed, 1 failed, 77 skipped
(no Xvfb or xdotool on this machine). Every wait is for an event of the transcript (or of the
window), with a generous deadline; nothing sleeps for a fixed time to let something happen.
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
DEADLINE = 180.0  # seconds for any one thing awaited; a loaded machine under ASan is slow
POLL = 0.005
SCREEN_HEIGHT = 768  # the demo system's screen (system.ini's default)
DRIVE_MB = 2000


class Failure(Exception):
    pass


def deadline_loop(what, deadline=DEADLINE):
    """Yields until the caller breaks out; fails when the deadline passes first."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        yield
        time.sleep(POLL)
    raise Failure("timed out waiting for " + what)


class Xvfb:
    """An X server of the test's own, on a display number it chooses itself (-displayfd)."""

    def __init__(self, size="1280x1024x24"):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(write)
        number = b""
        end = time.monotonic() + DEADLINE
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                raise Failure("Xvfb did not say its display number")
            chunk = os.read(read, 16)
            if not chunk:
                raise Failure("Xvfb ended: " + self.proc.stderr.read().decode(errors="replace"))
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait()


class Transcript:
    """The installer's transcript, read as it grows."""

    def __init__(self, path):
        self.path = path
        self.events = []
        self._offset = 0
        self._partial = b""

    def read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self._offset)
                data = f.read()
        except FileNotFoundError:
            return
        self._offset += len(data)
        data = self._partial + data
        lines = data.split(b"\n")
        self._partial = lines.pop()
        for line in lines:
            if line.strip():
                self.events.append(json.loads(line))

    def wait(self, what, fits, start=0, proc=None):
        """The first event from index `start` on that fits; its index and the event."""
        for _ in deadline_loop(what):
            self.read()
            for i in range(start, len(self.events)):
                if fits(self.events[i]):
                    return i, self.events[i]
            if proc is not None and proc.poll() is not None:
                self.read()
                for i in range(start, len(self.events)):
                    if fits(self.events[i]):
                        return i, self.events[i]
                raise Failure("the installer ended (%d) while waiting for %s" % (proc.returncode, what))


class Demo:
    """The demo installer, built once per test into its own directory."""

    def __init__(self, source, bin_dir, work):
        self.source, self.bin, self.work = source, bin_dir, work
        self.started = []
        package = os.path.join(work, "package")
        run([sys.executable, os.path.join(source, "demo", "make_product.py"), package])
        self.installer = os.path.join(work, "INSTALL.EXE")
        run([os.path.join(bin_dir, "mksfx"), "build", os.path.join(package, "gleamwright.ini"), "-o",
             self.installer, "--allow-debug-stub"])

    def fresh_system(self, name, ini_lines=()):
        root = os.path.join(self.work, name)
        # Drives of a fixed size: the pages that show the free space show the same on every system.
        run([os.path.join(self.bin, "os2sys"), "create", root, "--drive", "C=%d" % DRIVE_MB, "--drive",
             "D=%d" % DRIVE_MB])
        if ini_lines:
            with open(os.path.join(root, "system.ini"), "a") as f:
                f.write("\n" + "\n".join(ini_lines) + "\n")
        return root

    def env(self, system, transcript, display):
        env = dict(os.environ)
        env.update({"OS2_SYSTEM": system, "OS2_TRANSCRIPT": transcript})
        env.update(display)
        return env

    def play(self, system, answers, name):
        """The installation an answer script gives: its transcript."""
        transcript = os.path.join(self.work, name + ".jsonl")
        env = self.env(system, transcript, {"OS2_DISPLAY": "script:" + answers})
        env.pop("DISPLAY", None)
        result = subprocess.run([self.installer], env=env, capture_output=True, timeout=DEADLINE)
        if result.returncode != 0:
            raise Failure("%s: the installer ended with %d: %s" % (answers, result.returncode,
                                                                  result.stderr.decode(errors="replace")))
        t = Transcript(transcript)
        t.read()
        return t

    def start_in_window(self, system, name, x, extra_env=None):
        transcript = os.path.join(self.work, name + ".jsonl")
        env = self.env(system, transcript, {"OS2_DISPLAY": "window", "DISPLAY": x.display})
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra_env or {})
        err = open(os.path.join(self.work, name + ".err"), "wb")
        proc = subprocess.Popen([self.installer], env=env, stdout=subprocess.DEVNULL, stderr=err)
        self.started.append(proc)
        return proc, Transcript(transcript)

    def end_started(self):
        for proc in self.started:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def run(argv, env=None):
    result = subprocess.run(argv, env=env, capture_output=True, timeout=DEADLINE)
    if result.returncode != 0:
        raise Failure("%s ended with %d: %s" % (" ".join(argv), result.returncode,
                                               result.stderr.decode(errors="replace")))
    return result.stdout.decode(errors="replace")


# ---- what an installation left --------------------------------------------------------------

def installed_state(root):
    """What a person checks after an installation: every file of the drives with its bytes, the
    desktop objects, the OS/2 attributes and the sessions started. Left out: the creation times
    written as the clock says (CONFIG.SYS's) and the sessions' file names (process ids)."""
    state = {}
    for top in ("drives", "desktop"):
        base = os.path.join(root, top)
        for folder, _, files in os.walk(base):
            for name in files:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    state[os.path.relpath(path, root)] = f.read()
    with open(os.path.join(root, "attributes"), "rb") as f:
        attributes = f.read().split(b"[created]")[0]
    state["attributes"] = attributes
    sessions = []
    folder = os.path.join(root, "sessions")
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        with open(os.path.join(folder, name), "rb") as f:
            sessions.append(f.read())
    state["sessions"] = b"\0".join(sorted(sessions))
    return state


def compare_installations(by_person, by_script):
    a, b = installed_state(by_person), installed_state(by_script)
    differences = []
    for path in sorted(set(a) | set(b)):
        if path not in a:
            differences.append("missing after the window session: " + path)
        elif path not in b:
            differences.append("only after the window session: " + path)
        elif a[path] != b[path]:
            differences.append("differs: " + path)
    if differences:
        raise Failure("the installations differ:\n  " + "\n  ".join(differences))
    if not any(p.endswith("TVINST.LOG") for p in a) or not any(p.endswith("objects.txt") for p in a):
        raise Failure("no install log or no desktop objects: nothing was installed")


def shown(transcript):
    """The dialogs and message boxes an installation showed, in order. The focus is left out, and
    with it the moments a dialog differs from its last description only in the focus: a person's
    click moves it to the control clicked (a closed box gives it back), a script's step does not."""
    seen, last = [], {}
    for e in transcript.events:
        if e.get("event") not in ("dialog", "msgbox"):
            continue
        e = json.loads(json.dumps(e))
        for c in e.get("controls", []):
            c.pop("focus", None)
        if e["event"] == "dialog":
            if last.get(e["id"]) == e:
                continue  # the dialog shows nothing new but where the focus is
            last[e["id"]] = e
        seen.append(e)
    return seen


# ---- the person: xdotool on the window --------------------------------------------------------

class Person:
    def __init__(self, x, proc, transcript, scale=1):
        self.x, self.proc, self.transcript, self.scale = x, proc, transcript, scale
        self.window = self._find_window()
        self.seen = 0  # the dialog event last waited for

    def xdotool(self, *args, check=True):
        env = dict(os.environ, DISPLAY=self.x.display)
        return subprocess.run(["xdotool", *args], env=env, capture_output=True, timeout=DEADLINE,
                              check=check).stdout.decode()

    def _find_window(self):
        self.transcript.wait("the window driver to be chosen", lambda e: e.get("event") == "display",
                             proc=self.proc)
        event = self.transcript.events[0]
        if event.get("driver") != "window":
            raise Failure("the first event names the driver %r, not the window" % event.get("driver"))
        for _ in deadline_loop("the installer's window to be mapped"):
            env = dict(os.environ, DISPLAY=self.x.display)
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^OS/2 screen$"], env=env,
                                   capture_output=True, timeout=DEADLINE)
            ids = found.stdout.decode().split()
            if ids:
                return ids[0]
            if self.proc.poll() is not None:
                raise Failure("the installer ended (%d) before its window showed" % self.proc.returncode)

    def dialog(self, dialog_id, fits=lambda d: True, what=""):
        """Waits for the dialog's event that fits, from the one last seen on: that one still
        shows the dialog as it is when an action changed nothing (a radio button already set)."""
        i, event = self.transcript.wait(
            "dialog %d %s" % (dialog_id, what),
            lambda e: e.get("event") == "dialog" and e.get("id") == dialog_id and fits(e), self.seen, self.proc)
        self.seen = i
        return event

    @staticmethod
    def control(dialog, control_id):
        for c in dialog["controls"]:
            if c["id"] == control_id:
                return c
        raise Failure("dialog %d has no control %d" % (dialog["id"], control_id))

    def point(self, dialog, control_id):
        """The control's centre in the window's pixels (y down)."""
        c = self.control(dialog, control_id)
        x = dialog["x"] + c["x"] + c["cx"] // 2
        y = dialog["y"] + c["y"] + c["cy"] // 2
        return x * self.scale, (SCREEN_HEIGHT - 1 - y) * self.scale

    def click(self, dialog, control_id):
        x, y = self.point(dialog, control_id)
        # Moved off afterwards, so that the next click (the next page's button at the same
        # place) is a click of its own and not the second half of a double click. The last
        # click ends the program, and its window may go while xdotool still looks at it: a
        # failure is one only while the program goes on.
        for move in ([str(x), str(y), "click", "1"], ["0", "0"]):
            if not self.act("mousemove", "--window", self.window, *move):
                return

    def act(self, *args):
        """An xdotool action; False when it failed because the program has ended (its last
        step closes the window while xdotool still looks at it). Failing while the program goes
        on is a failure of the test."""
        env = dict(os.environ, DISPLAY=self.x.display)
        done = subprocess.run(["xdotool", *args], env=env, capture_output=True, timeout=DEADLINE)
        if done.returncode == 0:
            return True
        try:
            self.proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failure("xdotool %s failed: %s" % (" ".join(args), done.stderr.decode(errors="replace")))
        return False

    def keys(self, *names):
        self.act("key", "--window", self.window, "--clearmodifiers", *names)

    def focus(self):
        self.xdotool("windowfocus", "--sync", self.window)

    def type(self, text):
        self.xdotool("type", "--window", self.window, "--delay", "1", text)

    def finish(self):
        try:
            self.proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failure("the installer did not end after the last page")
        if self.proc.returncode != 0:
            raise Failure("the installer ended with %d" % self.proc.returncode)
        self.transcript.read()


def checked(control_id, value=1):
    return lambda d: Person.control(d, control_id)["checked"] == value


# ---- the cases --------------------------------------------------------------------------------

CUSTOM_DIRECTORY = "D:\\Tools\\Gleamwright"


def custom_with_the_mouse(person, licence_box=False):
    """demo/custom.answers, each step a click at the control the transcript places it at (the
    directory is typed: no mouse types). With licence_box, Next on the licence page before the
    agreement first, and the box that asks for it answered with Enter."""
    p = person
    p.click(p.dialog(330), 371)
    d = p.dialog(331)
    if licence_box:
        p.click(d, 371)
        # The box is not described before its answer (as with a script); its picture is taken
        # when it first waits.
        p.transcript.wait("the licence box waiting", lambda e: e.get("event") == "shot" and
                          e.get("file", "").endswith("-msgbox.png"), p.seen, p.proc)
        p.focus()
        p.keys("Return")
        p.transcript.wait("the licence box answered", lambda e: e.get("event") == "msgbox" and
                          e.get("answer") == "ok", p.seen, p.proc)
    p.click(d, 361)
    p.click(p.dialog(331, checked(361), "with the licence agreed to"), 371)
    d = p.dialog(332)
    p.click(d, 363)
    p.click(p.dialog(332, checked(363), "with no update check"), 371)
    d = p.dialog(336)
    p.click(d, 363)
    p.click(p.dialog(336, checked(363), "with the custom installation"), 371)
    d = p.dialog(337)
    p.click(d, 367)
    p.focus()
    p.keys("End", "shift+Home", "Delete")
    p.type(CUSTOM_DIRECTORY)
    # The keys go to the dialog's queue before the click does, so Next comes after the typing;
    # the transcript shows the typing with the next step, as one "type" step.
    p.click(d, 371)
    p.transcript.wait("the typing as one step", lambda e: e.get("event") == "step" and
                      e.get("text") == "type 367 " + CUSTOM_DIRECTORY, p.seen, p.proc)
    d = p.dialog(338)
    p.click(d, 363)
    p.click(p.dialog(338, checked(363), "with the choice made"), 371)
    p.click(p.dialog(339), 371)
    d = p.dialog(341)
    p.click(d, 368)
    p.click(p.dialog(341, checked(368, 1 - Person.control(d, 368)["checked"]), "with 368 toggled"), 371)
    p.finish()


def case_mouse_custom(demo, x):
    system = demo.fresh_system("by-person")
    proc, transcript = demo.start_in_window(system, "person", x)
    custom_with_the_mouse(Person(x, proc, transcript))
    reference = demo.fresh_system("by-script")
    demo.play(reference, os.path.join(demo.source, "demo", "custom.answers"), "script")
    compare_installations(system, reference)


def focused(dialog):
    for c in dialog["controls"]:
        if c.get("focus"):
            return c["id"]
    return None


def tab_to(person, dialog_id, control_id, fits=lambda d: True):
    """Tabs until the control has the focus (the transcript's dialog says which has it)."""
    d = person.dialog(dialog_id, fits)
    for _ in range(len(d["controls"]) + 1):
        if focused(d) == control_id:
            return d
        person.keys("Tab")
        d = person.dialog(dialog_id, lambda e, before=focused(d): focused(e) != before and fits(e),
                          "with the focus moved on")
    raise Failure("Tab never reaches control %d of dialog %d" % (control_id, dialog_id))


def express_to_the_copy(p):
    """demo/express.answers by keys up to the copy: Tab to each control, Space on it, Enter on
    the last page before the installation."""
    tab_to(p, 330, 371)
    p.keys("space")
    tab_to(p, 331, 361)
    p.keys("space")
    tab_to(p, 331, 371, checked(361))
    p.keys("space")
    tab_to(p, 332, 363)
    p.keys("space")
    tab_to(p, 332, 371, checked(363))
    p.keys("space")
    tab_to(p, 336, 362)
    p.keys("space")
    tab_to(p, 336, 371, checked(362))
    p.keys("space")
    tab_to(p, 339, 371)
    p.keys("Return")


def case_keyboard_express(demo, x):
    system = demo.fresh_system("by-person")
    proc, transcript = demo.start_in_window(system, "person", x)
    p = Person(x, proc, transcript)
    p.focus()
    express_to_the_copy(p)
    d = tab_to(p, 341, 368)
    p.keys("space")
    tab_to(p, 341, 371, checked(368, 1 - Person.control(d, 368)["checked"]))
    p.keys("space")
    p.finish()
    reference = demo.fresh_system("by-script")
    demo.play(reference, os.path.join(demo.source, "demo", "express.answers"), "script")
    compare_installations(system, reference)


def case_screenshot(demo, x):
    """The window shows the renderer's own picture of the same moment, pixel for pixel: the
    welcome page as OS2_SHOTS saves it when it first waits, at scale 1 and at scale 2 (each
    pixel 2 x 2), read back from the X server with xwd."""
    for scale in (1, 2):
        system = demo.fresh_system("shot-%d" % scale, ["[display]", "scale=%d" % scale] if scale > 1 else [])
        shots = os.path.join(demo.work, "shots-%d" % scale)
        proc, transcript = demo.start_in_window(system, "shot-%d" % scale, x, {"OS2_SHOTS": shots})
        p = Person(x, proc, transcript, scale)
        _, shot = transcript.wait("the welcome page's shot", lambda e: e.get("event") == "shot", proc=proc)
        expected = os.path.join(demo.work, "expected-%d.png" % scale)
        run(["convert", shot["file"], "-filter", "point", "-scale", "%d%%" % (100 * scale), expected])
        seen = os.path.join(demo.work, "window-%d.png" % scale)
        env = dict(os.environ, DISPLAY=x.display)
        # The window shows the page once the driver has drawn it; until then it may show less.
        dump = os.path.join(demo.work, "window-%d.xwd" % scale)
        for _ in deadline_loop("the window to show the welcome page as the renderer drew it"):
            subprocess.run(["xwd", "-id", p.window, "-silent", "-out", dump], env=env, check=True,
                           capture_output=True, timeout=DEADLINE)
            run(["convert", "xwd:" + dump, "png:" + seen])
            differing = subprocess.run(["compare", "-metric", "AE", seen, expected, "null:"], env=env,
                                       capture_output=True, timeout=DEADLINE)
            if differing.returncode == 0 and differing.stderr.decode().strip() == "0":
                break
        size = run(["identify", "-format", "%w %h", seen]).split()
        if size != [str(1024 * scale), str(768 * scale)]:
            raise Failure("the window is %s x %s at scale %d" % (size[0], size[1], scale))
        proc.terminate()
        proc.wait()


def case_record(demo, x):
    """A session in the window (a message box answered on the way) recorded with OS2_RECORD,
    played back with script:FILE on a fresh system: the same dialogs and boxes, the same
    installation."""
    system = demo.fresh_system("by-person")
    recorded = os.path.join(demo.work, "recorded.answers")
    shots = os.path.join(demo.work, "person-shots")
    proc, transcript = demo.start_in_window(system, "person", x, {"OS2_RECORD": recorded, "OS2_SHOTS": shots})
    p = Person(x, proc, transcript)
    custom_with_the_mouse(p, licence_box=True)
    with open(recorded) as f:
        lines = f.read().splitlines()
    box = [i for i, line in enumerate(lines) if line.startswith("expect msgbox Please click the I agree")]
    if not box or lines[box[0] + 1] != "answer ok" or lines[box[0] - 2:box[0]] != ["expect 331", "click 371"]:
        raise Failure("the licence box is not recorded as expected, then answered: %s" % lines)
    played = demo.fresh_system("played")
    replay = demo.play(played, recorded, "played")
    if shown(transcript) != shown(replay):
        raise Failure("the recorded session showed other dialogs or boxes than its playback; see %s and %s" %
                      (transcript.path, replay.path))
    steps = [e for e in transcript.events if e.get("event") == "step"]
    if not steps or any(e.get("by") != "person" for e in steps):
        raise Failure("the person's steps are not in the transcript as theirs")
    compare_installations(system, played)


def case_selection(demo, x):
    """Which driver runs: asked for by name and unable to open, the process ends with 91 and the
    reason; without a name, the window when the display opens, else (no terminal here) none, and
    the transcript's first event says which."""
    def start(name, display, env_display=None):
        system = demo.fresh_system(name)
        transcript = os.path.join(demo.work, name + ".jsonl")
        env = demo.env(system, transcript, {})
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "OS2_DISPLAY"):
            env.pop(key, None)
        env.update(display)
        proc = subprocess.Popen([demo.installer], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        demo.started.append(proc)
        return proc, Transcript(transcript)

    def ended(proc, code, what):
        _, err = proc.communicate(timeout=DEADLINE)
        if proc.returncode != code:
            raise Failure("%s: exit %d, not %d: %s" % (what, proc.returncode, code, err.decode(errors="replace")))
        return err.decode(errors="replace")

    proc, _ = start("asked-no-display", {"OS2_DISPLAY": "window"})
    err = ended(proc, 91, "OS2_DISPLAY=window without a display")
    if "window driver cannot open" not in err:
        raise Failure("no reason given for the window that cannot open: " + err)

    for name, display in (("no-display", {}), ("display-not-there", {"DISPLAY": ":65000"})):
        proc, transcript = start(name, display)
        ended(proc, 90, "the default without a display or terminal")
        transcript.read()
        if not transcript.events or transcript.events[0] != {"event": "display", "driver": "none"}:
            raise Failure("%s: the first event is %r, not the driver none" %
                          (name, transcript.events[:1]))

    proc, transcript = start("default-window", {"DISPLAY": x.display})
    transcript.wait("the window driver named", lambda e: e == {"event": "display", "driver": "window"}, 0, proc)
    transcript.wait("the welcome page", lambda e: e.get("event") == "dialog" and e.get("id") == 330, 0, proc)
    proc.terminate()
    proc.wait()


CASES = {
    "selection": case_selection,
    "mouse-custom": case_mouse_custom,
    "keyboard-express": case_keyboard_express,
    "screenshot": case_screenshot,
    "record": case_record,
}


def main():
    case, source, bin_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    for tool in ("Xvfb", "xdotool", "xwd", "compare", "convert"):
        if not shutil.which(tool):
            print("skipped: %s is not installed (scripts/install-deps.sh brings it)" % tool)
            return SKIP
    work = tempfile.mkdtemp(prefix="gwq-window-")
    x = demo = None
    try:
        x = Xvfb("2100x1600x24")
        demo = Demo(source, bin_dir, work)
        CASES[case](demo, x)
    except (Failure, subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        print("FAILED: %s\n(kept: %s)" % (e, work))
        for name in sorted(os.listdir(work)):
            if name.endswith(".err"):
                with open(os.path.join(work, name), errors="replace") as f:
                    print("== %s\n%s" % (name, f.read()[-4000:]))
        return 1
    finally:
        if demo:
            demo.end_started()
        if x:
            x.close()
    shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
