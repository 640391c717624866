#!/usr/bin/env python3
"""The terminal driver end to end: the demo installer on a fresh emulated system, shown in a
tmux pane of the test's own (a server on a socket of its own, 100 x 40 cells), driven with
send-keys as a person at the keyboard would, its screens read with capture-pane, checked against
the answer scripts' installations on other fresh systems.

  terminal_test.py CASE SOURCE_DIR BIN_DIR

CASE: express, record. Exit 0 passed, 1 failed, 77 skipped (no tmux on this machine). Every wait
is for an event of the transcript or for a text on the captured screen, with a generous
deadline; nothing sleeps for a fixed time to let something happen.

The express case installs onto a system where two of the product's files are already there
and newer: the newer-file question stops the installation twice, and the progress bar is
captured at both stops (two different fills, deterministically, however fast the machine). The
reference installation is demo/express.answers on a system prepared the same way, with a rule
that gives the question the same answer.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from window_test import (DEADLINE, Demo, Failure, Transcript, checked, compare_installations,  # noqa: E402
                         deadline_loop, express_to_the_copy, shown, tab_to)

SKIP = 77
COLUMNS, ROWS = 100, 40

# The question's "No": the newer file stays (core/ids.h IDC_QUESTION_NO).
QUESTION, QUESTION_NO = 269, 266
NEWER_FILES = ["C:\\GWQ\\docs\\chapter02.txt", "C:\\GWQ\\docs\\chapter17.txt"]
NEWER_TIME = 1893456000  # 2030-01-01: later than any file of the package

# What tmux's send-keys calls the keys the window test names as xdotool does.
KEY_NAMES = {"space": "Space", "Return": "Enter", "Tab": "Tab", "BTab": "BTab", "Escape": "Escape"}


class Tmux:
    """A tmux server of the test's own (its own socket), one session running the command."""

    def __init__(self, work, name, command, env):
        def path(what):
            return os.path.join(work, name + "-" + what)
        self.socket = path("tmux.socket")
        self.status_file = path("exit-status")
        self.modes_before = path("modes-before")
        self.modes_after = path("modes-after")
        script = path("run.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n")
            for name, value in sorted(env.items()):
                f.write("export %s='%s'\n" % (name, value.replace("'", "'\\''")))
            # The terminal's modes before and after: the driver must leave them as it found them.
            f.write("stty -g > '%s'\n'%s'\nstatus=$?\nstty -g > '%s'\necho $status > '%s'\n" %
                    (self.modes_before, command, self.modes_after, self.status_file))
        os.chmod(script, 0o755)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-s", "gwq", script)
        self.tmux("set-option", "-t", "gwq", "remain-on-exit", "on")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, timeout=DEADLINE,
                              check=True).stdout.decode(errors="replace")

    def keys(self, *names):
        self.tmux("send-keys", "-t", "gwq", *[KEY_NAMES.get(n, n) for n in names])

    def capture(self):
        return self.tmux("capture-pane", "-p", "-t", "gwq")

    def wait_for_screen(self, what, fits):
        """The captured screen once it fits."""
        for _ in deadline_loop(what):
            screen = self.capture()
            if fits(screen):
                return screen

    def exit_status(self):
        for _ in deadline_loop("the installer to end"):
            try:
                with open(self.status_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            except FileNotFoundError:
                pass

    def left_as_found(self):
        """After the program: the terminal's modes as before it, the alternate screen left."""
        with open(self.modes_before) as f, open(self.modes_after) as g:
            before, after = f.read(), g.read()
        if not before or before != after:
            raise Failure("the terminal's modes were not restored: %r, then %r" % (before, after))
        screen = self.capture()
        if "\u2554" in screen or "Korvath" in screen:
            raise Failure("the program's screen is still shown after it ended:\n" + screen)

    def installer_pid(self):
        shell = self.tmux("display-message", "-p", "-t", "gwq", "#{pane_pid}").strip()
        for _ in deadline_loop("the installer's process"):
            children = subprocess.run(["ps", "-o", "pid=", "--ppid", shell], capture_output=True,
                                      timeout=DEADLINE).stdout.split()
            if children:
                return int(children[0])

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True, timeout=DEADLINE)


def words(screen):
    """What the screen says, frames and blanks aside: its words in reading order."""
    return " ".join(re.sub(r"[\u2500-\u257f\u2580-\u259f]", " ", screen).split())


def progress_fill(screen):
    """The progress bar's filled cells and its length: "[###....]"."""
    bars = re.findall(r"\[(#*)(\.*)\]", screen)
    bars = [(len(a), len(a) + len(b)) for a, b in bars if len(a) + len(b) >= 10]
    if len(bars) != 1:
        raise Failure("expected one progress bar on the screen, found %d:\n%s" % (len(bars), screen))
    return bars[0]


class TerminalPerson:
    """A person at the terminal: keys through tmux, what was shown from the transcript."""

    def __init__(self, pane, transcript):
        self.pane, self.transcript, self.seen = pane, transcript, 0
        self.screens = {}  # dialog id -> the screen captured when it first showed
        i, event = transcript.wait("the driver to be chosen", lambda e: e.get("event") == "display")
        if event.get("driver") != "terminal":
            raise Failure("the transcript names the driver %r, not the terminal" % event.get("driver"))

    def dialog(self, dialog_id, fits=lambda d: True, what=""):
        """The dialog's newest state that fits: the one last looked at when it still fits (a key
        that changed nothing writes no new event), else the next one written."""
        i, event = self.transcript.wait(
            "dialog %d %s" % (dialog_id, what),
            lambda e: e.get("event") == "dialog" and e.get("id") == dialog_id and fits(e), max(0, self.seen - 1))
        self.seen = i + 1
        if dialog_id not in self.screens:
            self.screens[dialog_id] = self.showing_heading(event)
        return event

    def showing_heading(self, dialog):
        """The screen once it shows the dialog's heading: its first bold text, else what its
        first text quotes (the question's file), else that text."""
        texts = [c for c in dialog["controls"] if c["class"] == "static" and c["text"].strip()]
        bold = [c for c in texts if "bold" in c.get("font", "").lower()]
        if not texts:
            return self.pane.capture()
        heading = (bold or texts)[0]["text"]
        if not bold and heading.count('"') >= 2:
            heading = heading.split('"')[1]
        heading = " ".join(heading.split())
        return self.pane.wait_for_screen("the heading \"%s\" on the screen" % heading,
                                         lambda s: heading in words(s))

    def keys(self, *names):
        self.pane.keys(*names)


def prepare(demo, name, newer):
    system = demo.fresh_system(name)
    for path in newer:
        host = os.path.join(system, "drives", path[0], *path[3:].split("\\"))
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "w") as f:
            f.write("a newer copy the person keeps\r\n")
        os.utime(host, (NEWER_TIME, NEWER_TIME))
    return system


def start(demo, system, name, extra_env=None):
    transcript = os.path.join(demo.work, name + ".jsonl")
    env = {"OS2_SYSTEM": system, "OS2_TRANSCRIPT": transcript, "OS2_DISPLAY": "terminal", "LANG": "C.UTF-8",
           "TERM": "tmux-256color"}
    env.update(extra_env or {})
    for keep in ("PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if keep in os.environ:
            env[keep] = os.environ[keep]
    pane = Tmux(demo.work, name, demo.installer, env)
    demo.panes.append(pane)
    return pane, Transcript(transcript)


def express_with_the_keyboard(p, questions=0):
    """demo/express.answers by keys: Tab to each control, Space on it; Enter on the last page
    before the installation. The newer-file questions, when they come, get No (by Tab and Space
    too). Returns the screens captured at each question."""
    express_to_the_copy(p)
    at_questions = []
    for n in range(questions):
        about = lambda e, path=NEWER_FILES[n]: any(path in c["text"] for c in e["controls"])
        p.dialog(QUESTION, about, "about " + NEWER_FILES[n])
        tab_to(p, QUESTION, QUESTION_NO, about)
        # The question waits: the installation, and its progress bar, stand still meanwhile.
        at_questions.append(p.screens.pop(QUESTION))
        p.keys("space")
    d = tab_to(p, 341, 368)
    p.keys("space")
    tab_to(p, 341, 371, checked(368, 1 - [c for c in d["controls"] if c["id"] == 368][0]["checked"]))
    p.keys("space")
    return at_questions


def dialogs_and_boxes(transcript):
    """The dialogs and message boxes shown, in order, as the script driver writes them: without
    the focus (a script moves none, a person's Tab writes the dialog again) and each state once."""
    seen = []
    for e in shown(transcript):
        e = json.loads(json.dumps(e))
        for c in e.get("controls", []):
            c.pop("focus", None)
        if not seen or seen[-1] != e:
            seen.append(e)
    return seen


def same_dialogs_and_boxes(by_person, by_script):
    a, b = dialogs_and_boxes(by_person), dialogs_and_boxes(by_script)
    if a != b:
        raise Failure("the person's session showed other dialogs or boxes than the script (%d and %d); see %s and %s" %
                      (len(a), len(b), by_person.path, by_script.path))


def finish(pane, transcript):
    status = pane.exit_status()
    transcript.read()
    if status != 0:
        raise Failure("the installer ended with %d:\n%s" % (status, pane.capture()))
    pane.left_as_found()


def case_express(demo):
    system = prepare(demo, "by-person", NEWER_FILES)
    pane, transcript = start(demo, system, "person")
    p = TerminalPerson(pane, transcript)
    at_questions = express_with_the_keyboard(p, questions=len(NEWER_FILES))
    finish(pane, transcript)
    # Each page's heading was on the screen when the page first waited (the progress page never
    # waits itself: its heading is checked at the questions).
    for page in (330, 331, 332, 336, 339, 341):
        if page not in p.screens:
            raise Failure("page %d was never captured" % page)
    for screen in at_questions:
        if "Installing Korvath Gleamwright" not in words(screen):
            raise Failure("the progress page's heading is not on the screen:\n" + screen)
    fills = [progress_fill(s) for s in at_questions]
    if fills[0][0] >= fills[1][0] or fills[0][1] != fills[1][1]:
        raise Failure("the progress bar did not move on between the questions: %s\n%s\n%s" %
                      (fills, at_questions[0], at_questions[1]))
    reference = prepare(demo, "by-script", NEWER_FILES)
    answers = os.path.join(demo.work, "express-keeping-newer.answers")
    with open(os.path.join(demo.source, "demo", "express.answers")) as f, open(answers, "w") as out:
        out.write("whenever %d => click %d\n" % (QUESTION, QUESTION_NO) + f.read())
    script = demo.play(reference, answers, "script")
    same_dialogs_and_boxes(transcript, script)
    compare_installations(system, reference)


def case_record(demo):
    """A session in the terminal recorded with OS2_RECORD, played back with script:FILE on a fresh
    system: the same dialogs and boxes, the same installation."""
    system = prepare(demo, "by-person", [])
    recorded = os.path.join(demo.work, "recorded.answers")
    pane, transcript = start(demo, system, "person", {"OS2_RECORD": recorded})
    express_with_the_keyboard(TerminalPerson(pane, transcript))
    finish(pane, transcript)
    played = demo.fresh_system("played")
    replay = demo.play(played, recorded, "played")
    same_dialogs_and_boxes(transcript, replay)
    steps = [e for e in transcript.events if e.get("event") == "step"]
    if not steps or any(e.get("by") != "person" for e in steps):
        raise Failure("the person's steps are not in the transcript as theirs")
    compare_installations(system, played)


def case_signal(demo):
    """A signal the program does not handle ends it as the signal does, and the terminal is left
    as it was found: its modes, the shell's screen."""
    system = prepare(demo, "by-person", [])
    pane, transcript = start(demo, system, "person")
    TerminalPerson(pane, transcript).dialog(330)
    os.kill(pane.installer_pid(), signal.SIGTERM)
    status = pane.exit_status()
    if status != 128 + signal.SIGTERM:
        raise Failure("the installer ended with %d, not by SIGTERM" % status)
    pane.left_as_found()


def case_close(demo):
    """F3 and Ctrl+Q close the active window as its title bar's close would: the step "close" by
    the person, and the same end as the script's "close" on the same page."""
    reference = demo.fresh_system("by-script")
    answers = os.path.join(demo.work, "close.answers")
    with open(answers, "w") as f:
        f.write("expect 330\nclose\n")
    result = subprocess.run([demo.installer], env=demo.env(reference, os.path.join(demo.work, "script.jsonl"),
                                                            {"OS2_DISPLAY": "script:" + answers}),
                            capture_output=True, timeout=DEADLINE)
    script = Transcript(os.path.join(demo.work, "script.jsonl"))
    script.read()
    for key in ("F3", "C-q"):
        system = prepare(demo, "by-" + key, [])
        pane, transcript = start(demo, system, key)
        TerminalPerson(pane, transcript).dialog(330)
        pane.keys(key)
        status = pane.exit_status()
        transcript.read()
        steps = [e for e in transcript.events if e.get("event") == "step"]
        if [(e.get("text"), e.get("by")) for e in steps] != [("close", "person")]:
            raise Failure("%s: the steps were %s, not the person's close" % (key, steps))
        if status != result.returncode:
            raise Failure("%s: the installer ended with %d, the script's close with %d" %
                          (key, status, result.returncode))
        same_dialogs_and_boxes(transcript, script)
        pane.left_as_found()
        pane.close()
        demo.panes.remove(pane)


CASES = {"express": case_express, "record": case_record, "signal": case_signal, "close": case_close}


def main():
    case, source, bin_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    if not shutil.which("tmux"):
        print("skipped: tmux is not installed (scripts/install-deps.sh brings it)")
        return SKIP
    work = tempfile.mkdtemp(prefix="gwq-terminal-")
    demo = None
    try:
        demo = Demo(source, bin_dir, work)
        demo.panes = []
        CASES[case](demo)
    except (Failure, subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        print("FAILED: %s\n(kept: %s)" % (e, work))
        if demo:
            for pane in demo.panes:
                try:
                    print("== the screen at the end\n" + pane.capture())
                except subprocess.CalledProcessError:
                    pass
        return 1
    finally:
        if demo:
            for pane in getattr(demo, "panes", []):
                pane.close()
    shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
