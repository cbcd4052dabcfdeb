#!/usr/bin/env python3
"""End-to-end cases for harpfold.exe and exl2syx.exe, run under Wine, one case a run.

One private Wine prefix serves every case; an idle Windows process keeps
its wineserver alive so that each run of the program costs milliseconds.
Every run has all three standard handles connected and a timeout. A case
that cannot be shown here ends with status 77, a skip to CTest.

    run_wine_suite.py --expected expected.json --list
    run_wine_suite.py --expected expected.json --exe harpfold.exe --root DIR --set-up
    run_wine_suite.py --expected expected.json --exe harpfold.exe --root DIR [--no-handles EXE] CASE
    run_wine_suite.py --expected expected.json --root DIR --tear-down
    run_wine_suite.py --expected expected.json --root DIR --program EXE [--program-args "ARG ..."]

NO_HANDLES_EXE starts a program with no standard handles; without it those
cases are skipped. --program runs a Windows test program of its own (the
fault sweep over the Windows layer) in the same prefix, with no limit of
its own; its output is passed on and its status returned.
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shared"))
from expected import (Printout, Texts, as_read, make_tree, mask_addresses, redirected, rows_shown,  # noqa: E402
                      screen_rows, snapshot)

RUN_LIMIT = 60  # seconds; only to stop a hang
WINE = shutil.which("wine64", path="/usr/lib/wine:" + os.environ.get("PATH", "")) or "wine64"
WINESERVER = shutil.which("wineserver", path="/usr/lib/wine:" + os.environ.get("PATH", "")) or "wineserver"


PROMPT = None  # the key prompt's text, from the expectations (main)
FROM_A_PROMPT = ("cmd", "/c")  # shares cmd's console; without it the console is the program's own


def terminal_rows(printed, width):
    """The rows the terminal shows for `printed`; Wine's console writes UTF-8."""
    return screen_rows(printed, width, "utf-8")


# ----------------------------------------------------------------------------
# Files


def describe(tree):
    def one(content):
        if content is None:
            return "directory"
        if len(content) <= 40:
            return "file %r" % content
        return "file of %d bytes, starts %r, ends %r" % (len(content), content[:24], content[-8:])
    return "\n".join("    %s: %s" % (k, one(v)) for k, v in sorted(tree.items()))


# ----------------------------------------------------------------------------
# Wine


class Wine:
    """The suite's one Wine prefix under `root`, which every case shares."""

    def __init__(self, root):
        self.root = root
        self.env = dict(os.environ)
        self.env.update({
            "HOME": os.path.join(root, "home"),
            "WINEPREFIX": os.path.join(root, "prefix"),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "winemenubuilder.exe=d;winedbg.exe=d;mscoree=;mshtml=",
            "LC_ALL": "C.UTF-8",
        })
        self.env.pop("DISPLAY", None)
        self.idle_pid = os.path.join(root, "idle.pid")

    def set_up(self):
        """A new prefix, and a Windows process that waits for input that never
        comes (its standard input a FIFO it holds open for writing too), so
        that the prefix's wineserver and services keep running between the
        cases, each a process of its own."""
        self.tear_down()
        os.makedirs(self.env["HOME"])
        subprocess.run([WINE, "wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=False)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=300, check=False)
        # The first process in a new prefix finishes setting it up; let that
        # happen here rather than inside the first case.
        subprocess.run([WINE, "cmd.exe", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=False)
        fifo = os.path.join(self.root, "idle.fifo")
        os.mkfifo(fifo)
        never = os.open(fifo, os.O_RDWR)
        idle = subprocess.Popen([WINE, "cmd.exe"], env=self.env, stdin=never, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(never)
        with open(self.idle_pid, "w") as f:
            f.write(str(idle.pid))

    def tear_down(self):
        if os.path.exists(self.idle_pid):
            with open(self.idle_pid) as f:
                pid = int(f.read())
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if os.path.isdir(self.env["WINEPREFIX"]):
            subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60, check=False)
        shutil.rmtree(self.root, ignore_errors=True)

    def run_program(self, exe, args):
        """Standard input from /dev/null, the output passed on; the status."""
        return subprocess.run([WINE, exe] + args, env=self.env, stdin=subprocess.DEVNULL, check=False).returncode

    def run(self, exe, args, cwd):
        """Standard input from /dev/null, standard output to a file."""
        out_path = os.path.join(os.path.dirname(cwd), os.path.basename(cwd) + ".stdout")
        with open(out_path, "wb") as out:
            try:
                p = subprocess.run([WINE, exe] + args, cwd=cwd, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.PIPE, timeout=RUN_LIMIT)
                status, err = p.returncode, p.stderr
            except subprocess.TimeoutExpired:
                status, err = "timed out", b""
        with open(out_path, "rb") as f:
            data = f.read()
        os.unlink(out_path)
        return status, data, err


class Screen:
    """Just enough of a terminal to read what Wine's console draws."""

    def __init__(self, columns):
        self.columns = columns
        self.rows = [[]]
        self.row = 0
        self.col = 0
        self.bells = 0

    def feed(self, data):
        text = data.decode("utf-8", errors="replace")
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                m = re.match(r"\x1b\[([?0-9;]*)([A-Za-z@])", text[i:])
                if not m:
                    i += 1
                    continue
                self.escape(m.group(1), m.group(2))
                i += len(m.group(0))
                continue
            if c == "\r":
                self.col = 0
            elif c == "\n":
                self.row += 1
            elif c == "\x07":
                self.bells += 1
            elif c == "\b":
                self.col = max(0, self.col - 1)
            elif c >= " ":
                if self.col >= self.columns:
                    self.col = 0
                    self.row += 1
                self.put(c)
                self.col += 1
            i += 1

    def line(self):
        while len(self.rows) <= self.row:
            self.rows.append([])
        return self.rows[self.row]

    def put(self, c):
        line = self.line()
        while len(line) < self.col:
            line.append(" ")
        if self.col < len(line):
            line[self.col] = c
        else:
            line.append(c)

    def escape(self, params, final):
        numbers = [int(p) if p.isdigit() else 0 for p in params.lstrip("?").split(";")] if params else []
        first = numbers[0] if numbers else 0
        if final == "K":
            line = self.line()
            if first == 0:
                del line[self.col:]
            else:
                del line[:]
        elif final in "Hf":
            self.row = (numbers[0] - 1 if numbers and numbers[0] else 0)
            self.col = (numbers[1] - 1 if len(numbers) > 1 and numbers[1] else 0)
        elif final == "J" and first == 2:
            self.rows = [[]]
        elif final == "A":
            self.row = max(0, self.row - max(first, 1))
        elif final == "B":
            self.row += max(first, 1)
        elif final == "C":
            self.col += max(first, 1)
        elif final == "D":
            self.col = max(0, self.col - max(first, 1))
        elif final == "G":
            self.col = max(first, 1) - 1

    def text_rows(self):
        rows = ["".join(r).rstrip(" ") for r in self.rows]
        while rows and rows[-1] == "":
            rows.pop()
        return rows


class PtyRun:
    """The program under Wine on a pseudo-terminal of the given width."""

    def __init__(self, wine, exe, args, cwd, columns, stdin_devnull=False, start=()):
        """`start` comes between wine and the program: ("cmd", "/c") starts
        it as from a prompt, sharing cmd's console; without it the program
        gets a console of its own, as from Explorer."""
        self.columns = columns
        self.raw = b""
        self.status = None
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
                if stdin_devnull:
                    null = os.open(os.devnull, os.O_RDONLY)
                    os.dup2(null, 0)
                os.chdir(cwd)
                os.execve(WINE, [WINE] + list(start) + [exe] + args, wine.env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.deadline = time.monotonic() + RUN_LIMIT

    def pump(self, wait):
        r, _, _ = select.select([self.fd], [], [], wait)
        if not r:
            return True
        try:
            data = os.read(self.fd, 4096)
        except OSError:
            data = b""
        self.raw += data
        return bool(data)

    def alive(self):
        if self.status is not None:
            return False
        pid, st = os.waitpid(self.pid, os.WNOHANG)
        if pid == 0:
            return True
        self.status = os.waitstatus_to_exitcode(st)
        return False

    def read_until(self, text):
        while time.monotonic() < self.deadline:
            if text in self.raw:
                return True
            if not self.pump(0.1) and not self.alive():
                return text in self.raw
        return False

    def idle(self, seconds):
        """Reads for a while; true when the program is still running after it."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(0.05)
        return self.alive()

    def type(self, keys):
        os.write(self.fd, keys)

    def waits_at_prompt(self):
        """True when the prompt shows and the program is still waiting a
        while after it."""
        return self.read_until(PROMPT) and self.idle(1.5)

    def finish(self, keys=None):
        """Waits for the end, typing `keys` now and then if given: again only
        when the program has not ended two seconds after, so that a loaded
        machine's slow end does not leave keys for the console to echo."""
        typed = None
        while time.monotonic() < self.deadline:
            if not self.alive():
                break
            if keys and (typed is None or time.monotonic() - typed > 2):
                self.type(keys)
                typed = time.monotonic()
            self.pump(0.1)
        if self.alive():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.status = "timed out"
        while self.pump(0.05) and len(self.raw) < 1 << 20:
            pass
        os.close(self.fd)
        return self.status

    def screen(self):
        s = Screen(self.columns)
        s.feed(self.raw)
        return s


# ----------------------------------------------------------------------------
# The cases


class Skip(Exception):
    """A case that cannot be shown here; its reason is printed."""


SKIP_STATUS = 77  # what CTest takes for a skipped test


def own_file_cases(t):
    """The cases only Windows runs, the device names and the longest
    paths: (name, reason, files before, arguments, stdout, files after,
    status)."""
    dumped = t.dump(300)
    long_dir = "d" * 120
    nested = long_dir + "/" + "e" * 120
    return [
        ("device_name", "NUL is a device, not a disk file",
         {}, ["NUL"], t.report("AccessDenied"), {}, 2),
        ("device_name_extension", "AUX with an extension names the device, even with a disk file of that name",
         {"aux.syx": dumped}, ["aux.syx"], t.report("AccessDenied"), {"aux.syx": dumped}, 2),
        ("device_name_two_dots", "COM3 before the first dot: still the device, in any case",
         {"Com3.txt.syx": dumped}, ["Com3.txt.syx"], t.report("AccessDenied"), {"Com3.txt.syx": dumped}, 2),
        ("device_name_long_path", "past MAX_PATH the long form would reach a disk file LPT1.syx and create LPT1.exl",
         {nested + "/lpt1.syx": dumped}, [nested.replace("/", "\\") + "\\lpt1.syx"], t.report("AccessDenied"),
         {long_dir: None, nested: None, nested + "/lpt1.syx": dumped}, 2),
        ("device_name_long_path_nul", "NUL at the end of a long path, as at the end of a short one",
         {nested: None}, [nested.replace("/", "\\") + "\\Nul"], t.report("AccessDenied"),
         {long_dir: None, nested: None}, 2),
    ]


def shared_file_cases(t):
    """The cases every platform shares that Windows runs, in the same form."""
    rows = []
    for row in t.cases("wine"):
        if row.program not in PROGRAMS:
            raise ValueError("%s: no Windows program %s" % (row.name, row.program))
        rows.append((row.name, row.why, row.before, [os.fsdecode(a) for a in row.args], row.console,
                     as_read(row.after), row.status, row.program))
    return rows


# The programs a shared case may name, each an .exe of the same build.
PROGRAMS = ("harpfold", "exl2syx")


class Suite:
    def __init__(self, exe, texts, root, no_handles):
        self.exe, self.t, self.root, self.no_handles = exe, texts, root, no_handles
        self.wine = Wine(root)

    def exe_of(self, program):
        """harpfold.exe, or the program of that name beside it."""
        return self.exe if program == "harpfold" else os.path.join(os.path.dirname(self.exe), program + ".exe")

    def scratch(self, name):
        path = os.path.join(self.root, "cases", name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    def check_run(self, args, want_out, want_files, want_status, got, cwd):
        status, out, err = got
        problems = []
        if status != want_status:
            problems.append("exit status %r, expected %r" % (status, want_status))
        if mask_addresses(out) != want_out:
            problems.append("stdout\n    got:      %r\n    expected: %r" % (mask_addresses(out), want_out))
        files = snapshot(cwd)
        if files != want_files:
            problems.append("files\n  got:\n%s\n  expected:\n%s" % (describe(files), describe(want_files)))
        if problems:
            problems += ["arguments %r" % (args,), "stderr %r" % err[-500:]]
        return problems

    def file_case(self, name, before, args, want_out, after, status, program="harpfold"):
        cwd = self.scratch(name)
        make_tree(cwd, before)
        return self.check_run(args, want_out, after, status, self.wine.run(self.exe_of(program), args, cwd), cwd)

    # Each case below returns its problems, none when it passes, or raises Skip.

    def read_only_output(self):
        if os.geteuid() == 0:
            raise Skip("Wine maps the read-only attribute to the Unix permissions, which root writes through; "
                       "the refusal cannot be shown as root")
        data = self.t.dump(300)
        cwd = self.scratch("read_only_output")
        make_tree(cwd, {"ro.syx": data, "ro.exl": b"old"})
        os.chmod(os.path.join(cwd, "ro.exl"), 0o444)
        got = self.wine.run(self.exe, ["ro.syx"], cwd)
        return self.check_run(["ro.syx"], self.t.report("AccessDenied"), {"ro.syx": data, "ro.exl": b"old"}, 2,
                              got, cwd)

    def disk_full(self):
        cwd = self.scratch("disk_full")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", cwd],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        if mounted.returncode != 0:
            raise Skip("cannot mount a small tmpfs here (%s)" % mounted.stderr.decode(errors="replace").strip())
        try:
            data = self.t.dump(40000)  # ten of the sixteen pages; the output cannot get more than six
            make_tree(cwd, {"fill.syx": data})
            status, out, err = self.wine.run(self.exe, ["fill.syx"], cwd)
            files = snapshot(cwd)
            output = files.get("fill.exl", b"")
            problems = []
            stored = len(output)
            # What a byte-wise copy shows when the byte after the stored ones fails.
            dots = (stored - 18 + 1) // 1000 if stored >= 18 else 0
            want_out = redirected(self.t.making_after_version(b"FILL.exl", dots)) + self.t.report("DiskFull")
            if status != 2:
                problems.append("exit status %r, expected 2" % status)
            if not 18 <= stored < 18 + len(data) or output != self.t.exl(data)[:stored]:
                problems.append("output of %d bytes is not the header and a prefix of the data" % stored)
            if mask_addresses(out) != want_out:
                problems.append("stdout\n    got:      %r\n    expected: %r" % (mask_addresses(out), want_out))
            if files.get("fill.syx") != data:
                problems.append("the input changed")
            print("%d bytes stored" % stored)
            return problems
        finally:
            subprocess.run(["umount", cwd], check=False)

    def screen_case(self, name, args, files, printed, status, columns=80, own=False, keys=b"x",
                    want_files=None, stdin_devnull=False, direct=False):
        """One run on a pseudo-terminal. Started as from a prompt it must
        end by itself; in a console of its own it must wait at the prompt
        after the texts until `keys` are typed."""
        cwd = self.scratch(name)
        make_tree(cwd, files)
        run = PtyRun(self.wine, self.exe, args, cwd, columns, stdin_devnull=stdin_devnull,
                     start=() if own or direct else FROM_A_PROMPT)
        problems = []
        if own and not run.waits_at_prompt():
            problems.append("no wait at the prompt (status %r): %r" % (run.status, run.raw))
        got = run.finish(keys=keys if own else None)
        # Blanks at the end of a row do not show.
        want = terminal_rows(printed, columns)
        if own:
            want += ["", PROMPT.decode()]
        rows = [re.sub(r"address [0-9A-F]{4}:[0-9A-F]{4}$", "address XXXX:XXXX", r) for r in run.screen().text_rows()]
        if got != status:
            problems.append("exit status %r, expected %r" % (got, status))
        if rows != want:
            problems.append("screen\n    got:      %r\n    expected: %r\n    raw: %r" % (rows, want, run.raw))
        if run.raw.count(PROMPT) != (1 if own else 0):
            problems.append("%d prompts: %r" % (run.raw.count(PROMPT), run.raw))
        if want_files is not None and snapshot(cwd) != want_files:
            problems.append("files\n  got:\n%s\n  expected:\n%s" % (describe(snapshot(cwd)), describe(want_files)))
        return problems

    def shared_screen_case(self, row):
        """A shared case on the console, typed at a prompt: the rows Wine's
        console shows, the bells among them, the status and the files."""
        cwd = self.scratch(row.name)
        make_tree(cwd, row.before)
        run = PtyRun(self.wine, self.exe, [os.fsdecode(a) for a in row.args], cwd, row.columns,
                     stdin_devnull=row.input_redirected, start=FROM_A_PROMPT)
        problems = []
        if row.key_at_prompt and not run.waits_at_prompt():
            problems.append("no wait at the prompt (status %r): %r" % (run.status, run.raw))
        status = run.finish(keys=b"x" if row.key_at_prompt else None)
        want = rows_shown(row.screen, "utf-8")
        rows = [re.sub(r"address [0-9A-F]{4}:[0-9A-F]{4}$", "address XXXX:XXXX", r) for r in run.screen().text_rows()]
        if status != row.status:
            problems.append("exit status %r, expected %r" % (status, row.status))
        if rows != want:
            problems.append("screen\n    got:      %r\n    expected: %r\n    raw: %r" % (rows, want, run.raw))
        if run.raw.count(PROMPT) != (1 if row.key_at_prompt else 0):
            problems.append("%d prompts: %r" % (run.raw.count(PROMPT), run.raw))
        # The bell shows nothing: it must come where it is sent, between
        # the text before it and the text after it.
        if run.raw.count(b"\x07") != row.screen.count(b"\x07"):
            problems.append("%d bells, expected %d: %r" % (run.raw.count(b"\x07"), row.screen.count(b"\x07"), run.raw))
        elif b"\x07" in row.screen:
            sent_before, sent_after = row.screen.split(b"\x07", 1)
            before, after = sent_before.rstrip(b"\r\n")[-8:], sent_after.lstrip(b"\r\n")[:8]
            bell_at = run.raw.find(b"\x07")
            if not (run.raw.find(before) < bell_at < run.raw.find(after, bell_at)):
                problems.append("the bell is not between %r and %r: %r" % (before, after, run.raw))
        files = snapshot(cwd)
        if files != as_read(row.after):
            problems.append("files\n  got:\n%s\n  expected:\n%s" % (describe(files), describe(as_read(row.after))))
        return problems

    def key_prompt(self, name, start, key):
        """The report's key prompt, once in either console; Ctrl-C is a key."""
        cwd = self.scratch(name)
        run = PtyRun(self.wine, self.exe, ["nodir\\x.syx"], cwd, 80, start=start)
        problems = []
        if not run.waits_at_prompt():
            problems.append("no wait at the prompt (status %r): %r" % (run.status, run.raw))
            status = run.finish()
        elif key == b"\x03":
            # Typed again only when it was lost: a second Ctrl-C after
            # the program has put its break handling back would end it
            # with Wine's own status.
            run.type(key)
            for _ in range(3):
                if not run.idle(3):
                    break
                run.type(key)
            status = run.finish()
        else:
            status = run.finish(keys=key)
        rows = run.screen().text_rows()
        want = terminal_rows(Printout().direct(self.t.report("PathNotFound")), 80) + ["", PROMPT.decode()]
        masked = [re.sub(r"address [0-9A-F]{4}:[0-9A-F]{4}$", "address XXXX:XXXX", r) for r in rows]
        if status != 2:
            problems.append("exit status %r, expected 2" % status)
        if masked != want or run.raw.count(PROMPT) != 1:
            problems.append("screen\n    got:      %r\n    expected: %r\n    raw: %r" % (masked, want, run.raw))
        return problems

    def own_console_report_input_redirected(self):
        """Standard input redirected: the report shows, and nothing waits,
        even in a console of its own."""
        cwd = self.scratch("own_console_report_input_redirected")
        run = PtyRun(self.wine, self.exe, ["nodir\\x.syx"], cwd, 80, stdin_devnull=True)
        status = run.finish()
        problems = []
        if status != 2:
            problems.append("exit status %r, expected 2" % status)
        if PROMPT in run.raw:
            problems.append("a prompt although standard input is redirected: %r" % run.raw)
        if self.t.reports["PathNotFound"] + self.t.report_middle not in run.raw:
            problems.append("no report: %r" % run.raw)
        return problems

    def dropped(self, name, program="harpfold"):
        """A file dropped on the program in Explorer: its full path, quoted
        because of the blanks, is the whole command line. Each case has a
        folder of its own below the user's. harpfold is given a dump,
        exl2syx the EXL file of one."""
        t = self.t
        data = t.dump(300)
        user = os.path.join(self.wine.env["WINEPREFIX"], "drive_c", "users", "Ann L\u00e9e")
        folder = os.path.join(user, name)
        given, made = ("bank 2.syx", "bank 2.exl") if program == "harpfold" else ("bank 2.exl", "bank 2.syx")
        contents = {"bank 2.syx": data, "bank 2.exl": t.exl(data)}
        path = "C:\\Users\\Ann L\u00e9e\\%s\\%s" % (name, given)
        shown = ("C:\\USERS\\ANN L\u00e9E\\%s\\BANK 2.%s" % (name.upper(), made[-3:])).encode()
        want_files = contents
        shutil.rmtree(folder, ignore_errors=True)
        make_tree(folder, {given: contents[given]})
        exe = self.exe_of(program)
        try:
            cwd = self.scratch(name)
            problems = []
            if name != "dropped_started_as_explorer_does":
                run = PtyRun(self.wine, exe, [path], cwd, 80)
                if not run.waits_at_prompt():
                    problems.append("no wait at the prompt (status %r): %r" % (run.status, run.raw))
                status = run.finish(keys=b"x")
                printed = t.converted(shown, len(data)) if program == "harpfold" else t.exl2syx_converted(shown, len(data))
                want = terminal_rows(printed, 80) + ["", PROMPT.decode()]
                if run.screen().text_rows() != want:
                    problems.append("screen\n    got:      %r\n    expected: %r\n    raw: %r" %
                                    (run.screen().text_rows(), want, run.raw))
                if snapshot(cwd):
                    problems.append("files in the current directory: %r" % sorted(snapshot(cwd)))
            else:
                # start /wait /unix starts a program as Explorer does. Wine gives
                # it a console of its own but, with no display, one without a
                # window, whose handles are no console: the prompt cannot be shown
                # this way, only that the name converts and nothing waits.
                try:
                    status = subprocess.run([WINE, "start", "/wait", "/unix", exe, path], cwd=cwd,
                                            env=self.wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, timeout=RUN_LIMIT).returncode
                except subprocess.TimeoutExpired:
                    status = "timed out"
            if status != 0:
                problems.append("exit status %r, expected 0" % status)
            if snapshot(folder) != want_files:
                problems.append("files\n  got:\n%s\n  expected:\n%s" % (describe(snapshot(folder)), describe(want_files)))
            return problems
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def dropped_together(self, name, files, program="harpfold"):
        """Several files dropped on the program at once: each full path one
        argument, the program in a console of its own. `files` maps each
        name to its bytes and what its run makes (None for a dump refused);
        each run's transcript follows the one before, and one prompt comes
        after the last; the status is the worst of the runs."""
        t = self.t
        user = os.path.join(self.wine.env["WINEPREFIX"], "drive_c", "users", "Ann L\u00e9e")
        folder = os.path.join(user, name)
        shutil.rmtree(folder, ignore_errors=True)
        make_tree(folder, {given: data for given, (data, _) in files.items()})
        paths = ["C:\\Users\\Ann L\u00e9e\\%s\\%s" % (name, given) for given in files]
        printed, want_files, worst = Printout(), {}, 0
        extension = ".exl" if program == "harpfold" else ".syx"
        for given, (data, made) in files.items():
            shown = ("C:\\USERS\\ANN L\u00e9E\\%s\\%s" % (name.upper(), given.upper())).encode()
            want_files[given] = data
            if made is None:  # only harpfold's cases refuse one
                printed.then(t.not_sysex_printed(shown))
                worst = 1
                continue
            output = shown[:-4] + extension.encode()
            printed.then(t.converted(output, len(data)) if program == "harpfold" else
                         t.exl2syx_converted(output, len(made)))
            want_files[given[:-4] + extension] = made
        try:
            cwd = self.scratch(name)
            run = PtyRun(self.wine, self.exe_of(program), paths, cwd, 80)
            problems = []
            if not run.waits_at_prompt():
                problems.append("no wait at the prompt (status %r): %r" % (run.status, run.raw))
            status = run.finish(keys=b"x")
            want = terminal_rows(printed, 80) + ["", PROMPT.decode()]
            if run.screen().text_rows() != want:
                problems.append("screen\n    got:      %r\n    expected: %r\n    raw: %r" %
                                (run.screen().text_rows(), want, run.raw))
            if run.raw.count(PROMPT) != 1:
                problems.append("%d prompts: %r" % (run.raw.count(PROMPT), run.raw))
            if status != worst:
                problems.append("exit status %r, expected %r" % (status, worst))
            if snapshot(folder) != want_files:
                problems.append("files\n  got:\n%s\n  expected:\n%s" % (describe(snapshot(folder)), describe(want_files)))
            return problems
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def swapped_output(self):
        """The output's name swapped, again and again while runs go, between
        a file of its own and a link to the input: a run whose name test saw
        the file may open the link. The open files are then compared, so
        the input is never emptied."""
        data = self.t.dump(300)
        cwd = self.scratch("output_swapped_for_a_link")
        make_tree(cwd, {"in.syx": data})
        refusal = redirected(self.t.would_overwrite_printed(b"IN.exl"))
        stop = threading.Event()

        def swap():
            i = 0
            while not stop.is_set():
                i += 1
                spare = os.path.join(cwd, "spare%d" % (i % 2))
                if os.path.lexists(spare):
                    os.unlink(spare)
                if i % 2:
                    os.symlink("in.syx", spare)
                else:
                    with open(spare, "wb") as f:
                        f.write(b"not the input")
                os.rename(spare, os.path.join(cwd, "in.exl"))
                time.sleep(0.005)

        swapper = threading.Thread(target=swap)
        swapper.start()
        problems = []
        outcomes = {0: 0, 1: 0}
        try:
            for i in range(60):
                status, out, err = self.wine.run(self.exe, ["in.syx"], cwd)
                with open(os.path.join(cwd, "in.syx"), "rb") as f:
                    intact = f.read() == data
                if not intact:
                    problems.append("run %d: the input changed (status %r, output %r)" % (i, status, out[-100:]))
                    with open(os.path.join(cwd, "in.syx"), "wb") as f:
                        f.write(data)
                elif status not in outcomes or (status == 1 and out != refusal):
                    problems.append("run %d: status %r, output %r" % (i, status, out[-160:]))
                else:
                    outcomes[status] += 1
        finally:
            stop.set()
            swapper.join()
        print("%d converted, %d refused" % (outcomes[0], outcomes[1]))
        return problems[:10]

    def no_standard_handles(self, name, before, args, after, status):
        """Started with no standard handles at all, the console texts go
        nowhere, never into a file the program opened."""
        if not self.no_handles:
            raise Skip("no_handles.exe was not built (no MinGW C compiler)")
        cwd = self.scratch(name)
        make_tree(cwd, before)
        got = self.wine.run(self.no_handles, [self.exe] + args, cwd)
        return self.check_run(args, b"", after, status, got, cwd)

    def two_runs(self):
        """Two runs into one output at once (a.syx and a.mid both give
        a.exl): one may be refused as the file is held, but the output is
        always one run's whole EXL file, never a mix reported as success."""
        name = "two_runs_one_output"
        big, small = self.t.dump(65535), self.t.dump(2)
        wants = {b"a.syx": self.t.exl(big), b"a.mid": self.t.exl(small)}
        rounds = 50
        lock = threading.Lock()
        bad = []
        held = [0]

        def pairs(cwd, keep):
            make_tree(cwd, {"a.syx": big, "a.mid": small})
            for i in range(rounds):
                if not keep and os.path.exists(os.path.join(cwd, "a.exl")):
                    os.unlink(os.path.join(cwd, "a.exl"))
                runs = [(arg, subprocess.Popen([WINE, self.exe, arg.decode()], cwd=cwd, env=self.wine.env,
                                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                               stderr=subprocess.PIPE)) for arg in wants]
                ended = []
                for arg, p in runs:
                    try:
                        out, err = p.communicate(timeout=RUN_LIMIT)
                        ended.append((arg, p.returncode, out, err))
                    except subprocess.TimeoutExpired:
                        p.kill()
                        p.communicate()
                        ended.append((arg, "timed out", b"", b""))
                with open(os.path.join(cwd, "a.exl"), "rb") as f:
                    result = f.read()
                done = [arg for arg, status, out, err in ended if status == 0]
                refused = [(arg, status, out, err) for arg, status, out, err in ended if status != 0]
                problems = []
                for arg, status, out, err in refused:
                    if status != 2 or not mask_addresses(out).endswith(self.t.report("SharingViolation")):
                        # Wine's own words on standard error, should it fail to start the program.
                        problems.append("%s: status %r, output %r, standard error %r" % (
                            arg.decode(), status, out[-120:], err[-200:]))
                if not done or result not in [wants[arg] for arg in done]:
                    problems.append("a.exl of %d bytes is no EXL file of a run that succeeded (%s)" %
                                    (len(result), ", ".join(a.decode() for a in done) or "none did"))
                with lock:
                    held[0] += len(refused)
                    if problems:
                        bad.append("%s round %d (%s output): %s" % (os.path.basename(cwd), i,
                                                                   "existing" if keep else "new", "; ".join(problems)))

        threads = [threading.Thread(target=pairs, args=(self.scratch("%s_%d" % (name, k)), k % 2 == 0))
                   for k in range(4)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        print("%d pairs, %d runs refused as the file was held" % (4 * rounds, held[0]))
        return bad[:10]


def skipped(reason):
    def case(suite):
        raise Skip(reason)
    return case


def registry(t):
    """Every case by name, in order: (what it shows, a function of the suite
    that returns its problems); and the names of those on a console."""
    cases = {}
    for name, reason, before, args, out, after, status, *program in shared_file_cases(t) + own_file_cases(t):
        cases[name] = (reason, lambda s, n=name, b=before, a=args, o=out, f=after, st=status, p=program:
                       s.file_case(n, b, a, o, f, st, *p))
    cases["read_only_output"] = ("an existing output that may not be written", Suite.read_only_output)
    cases["disk_full"] = ("a disk that fills during the copy", Suite.disk_full)
    cases["output_swapped_for_a_link"] = ("the output's name swapped for a link to the input",
                                          Suite.swapped_output)

    cases["closed_handles_unix"] = ("the Unix descriptors 0 and 1 closed", skipped(
        "with its Unix descriptors 0 and 1 closed, Wine puts the current directory on 0 and its own server socket "
        "on 1 before the program starts, then hangs or dies on the program's first write: that is Wine's "
        "failure, not the program's"))
    cases["closed_handles_stale_number"] = ("a stale standard handle number", skipped(
        "Windows can hand a program a standard handle whose number names nothing open, which a later open may "
        "reuse; Wine replaces such a handle by none at process start (measured with STARTF_USESTDHANDLES and "
        "with the numbers written into a suspended child), so only the absent handle can be shown"))
    long_stem = "n" * 200
    data, big = t.dump(3000), t.dump(65536)
    for name, reason, before, args, after, status in [
            ("no_standard_handles_converted", "a long name: every text the run prints is lost, the EXL exact",
             {long_stem + ".syx": data}, [long_stem + ".syx"],
             {long_stem + ".syx": data, long_stem + ".exl": t.exl(data)}, 0),
            ("no_standard_handles_too_large", "the size refusal leaves an existing output as it was",
             {"big.syx": big, "big.exl": b"keep me"}, ["big.syx"], {"big.syx": big, "big.exl": b"keep me"}, 1),
            ("no_standard_handles_report", "a report with no console and no standard output: the status tells",
             {}, ["nodir\\x.syx"], {}, 2)]:
        cases[name] = (reason, lambda s, n=name, b=before, a=args, f=after, st=status:
                       s.no_standard_handles(n, b, a, f, st))
    cases["two_runs_one_output"] = ("two runs into one output at once", Suite.two_runs)

    # Every case from here on runs on a pseudo-terminal, with waits that a
    # loaded machine may stretch: CTest runs them one at a time.
    first_on_console = len(cases)
    largest = t.dump(65535)
    for row in t.screen_cases("wine"):
        if row.program != "harpfold":
            raise ValueError("%s: no Windows program %s" % (row.name, row.program))
        cases[row.name] = (row.why, lambda s, r=row: s.shared_screen_case(r))
    # A console of the program's own (as Explorer, "Send to" or a shortcut
    # give it) closes with the program: every end waits there.
    cases["own_console_converted"] = ("a conversion waits for a key in a console of its own", lambda s: s.screen_case(
        "own_console_converted", ["max.syx"], {"max.syx": largest}, t.converted(b"MAX.exl", 65535), 0, own=True,
        want_files={"max.syx": largest, "max.exl": t.exl(largest)}))
    cases["own_console_not_sysex"] = ("a refusal waits too, so that it can be read", lambda s: s.screen_case(
        "own_console_not_sysex", ["k.syx"], {"k.syx": b"KORG"}, t.not_sysex_printed(b"K.SYX"), 1, own=True))
    cases["own_console_usage"] = ("the program started without a file (a double click) shows its usage",
                                  lambda s: s.screen_case("own_console_usage", [], {}, t.usage_printed(), 1,
                                                          own=True))
    cases["own_console_input_redirected"] = (
        "standard input redirected: no prompt, no wait, even in a console of its own", lambda s: s.screen_case(
            "own_console_input_redirected", ["max.syx"], {"max.syx": largest}, t.converted(b"MAX.exl", 65535), 0,
            stdin_devnull=True, direct=True))
    cases["console_type_ahead"] = ("keys typed before the prompt are discarded", skipped(
        "a key typed before the prompt stays in the Unix terminal until Wine's console reads it, which may be "
        "after the flush; Wine cannot show the discard truthfully"))
    for name, start, key in (("own_console_key_prompt", (), b"x"),
                             ("own_console_key_prompt_ctrl_c", (), b"\x03")):
        cases[name] = ("the report and one key prompt, ended by %r" % key,
                       lambda s, n=name, st=start, k=key: s.key_prompt(n, st, k))
    cases["own_console_key_prompt_ctrl_break"] = ("Ctrl-Break ends the key prompt", skipped(
        "a terminal has no Ctrl-Break to type: Wine's console turns the terminal's interrupt character into "
        "Ctrl-C only"))
    cases["own_console_report_input_redirected"] = (
        "no prompt when standard input is not the console, even in a console of its own",
        Suite.own_console_report_input_redirected)
    cases["dropped_on_the_program"] = (
        "the full path with blanks and a non-ASCII letter converts beside the input",
        lambda s: s.dropped("dropped_on_the_program"))
    cases["dropped_started_as_explorer_does"] = ("started like Explorer: converted, no wait",
                                                 lambda s: s.dropped("dropped_started_as_explorer_does"))
    cases["exl2syx_dropped_on_the_program"] = (
        "an EXL file dropped on exl2syx.exe: its dump beside it, the window waits for a key",
        lambda s: s.dropped("exl2syx_dropped_on_the_program", "exl2syx"))
    # Several files dropped on the program at once, in a console of its own:
    # one run each, one prompt; a command line typed at a prompt keeps its
    # one name.
    small, other = t.dump(300), t.dump(2500)
    cases["dropped_together"] = (
        "three dumps dropped at once, one of them refused: three transcripts, one prompt, status 1",
        lambda s: s.dropped_together("dropped_together", {
            "one.syx": (small, t.exl(small)), "two.syx": (b"KORG", None), "three.syx": (other, t.exl(other))}))
    cases["exl2syx_dropped_together"] = (
        "two EXL files dropped on exl2syx.exe at once: both dumps back, one prompt",
        lambda s: s.dropped_together("exl2syx_dropped_together", {
            "one.exl": (t.exl(small), small), "two.exl": (t.exl(other), other)}, "exl2syx"))
    cases["typed_two_names"] = ("two names typed at a prompt are still one name", lambda s: s.screen_case(
        "typed_two_names", ["one.syx", "two.syx"], {"one.syx": small, "two.syx": small}, t.not_found_printed(), 1,
        want_files={"one.syx": small, "two.syx": small}))
    cases["own_console_two_names_one_missing"] = (
        "in a console of its own, arguments that do not all name files are one name", lambda s: s.screen_case(
            "own_console_two_names_one_missing", ["one.syx", "gone.syx"], {"one.syx": small}, t.not_found_printed(),
            1, own=True, want_files={"one.syx": small}))
    for word in ("/?", "--help"):
        case = "own_console_help_" + ("slash_question" if word == "/?" else "long")
        cases[case] = ("%s in a console of its own: the usage text, then the prompt" % word,
                       lambda s, c=case, w=word: s.screen_case(c, [w], {}, t.usage_printed(), 1, own=True,
                                                               want_files={}))
    return cases, list(cases)[first_on_console:]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--expected", required=True, help="the expectations file the build writes")
    parser.add_argument("--list", action="store_true", help="print the case names and stop")
    parser.add_argument("--list-console", action="store_true", help="print the names of those on a console")
    parser.add_argument("--exe", help="harpfold.exe; exl2syx.exe is taken from beside it")
    parser.add_argument("--root", help="the folder of the suite's prefix and cases")
    parser.add_argument("--no-handles", default="", help="no_handles.exe, when built")
    parser.add_argument("--set-up", action="store_true", help="make the prefix the cases share")
    parser.add_argument("--tear-down", action="store_true", help="stop the prefix's processes and remove it")
    parser.add_argument("--program", help="a Windows test program to run in the prefix")
    parser.add_argument("--program-args", default="", help="its arguments, blank-separated")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()

    texts = Texts(args.expected)
    cases, on_console = registry(texts)
    if args.list or args.list_console:
        print(";".join(on_console if args.list_console else cases))
        return 0
    global PROMPT
    PROMPT = texts.key_prompt
    root = os.path.abspath(args.root)
    if args.tear_down:
        Wine(root).tear_down()
        return 0
    if args.program:
        return Wine(root).run_program(os.path.abspath(args.program), args.program_args.split())
    exe = os.path.abspath(args.exe)
    if args.set_up:
        with open(exe, "rb") as f:
            image = f.read()
        differing = [repr(v) for v in texts.missing_settings(image)]
        if differing:
            # Every text case would fail; say why once.
            print("harpfold.exe was built with other settings than these tests expect (%s): configure both "
                  "builds with the same HARPFOLD_* values" % ", ".join(differing))
            return 1
        Wine(root).set_up()
        return 0

    if args.case not in cases:
        print("no case named %r" % args.case)
        return 1
    reason, run = cases[args.case]
    suite = Suite(exe, texts, root, os.path.abspath(args.no_handles) if args.no_handles else None)
    try:
        problems = run(suite)
    except Skip as skip:
        print("skip %s: %s" % (args.case, skip))
        return SKIP_STATUS
    if problems:
        print("FAIL %s (%s)\n  %s" % (args.case, reason, "\n  ".join(problems)))
        return 1
    print("ok   %s: %s" % (args.case, reason))
    return 0


if __name__ == "__main__":
    sys.exit(main())
