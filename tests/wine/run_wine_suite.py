#!/usr/bin/env python3
"""End-to-end cases for harpfold.exe, run under Wine.

One private Wine prefix serves the whole run; an idle Windows process keeps
its wineserver alive so that each run of the program costs milliseconds.
Every run has all three standard handles connected and a timeout.

Usage: run_wine_suite.py HARPFOLD_EXE EXPECTED_JSON [NO_HANDLES_EXE]

NO_HANDLES_EXE starts a program with no standard handles; without it those
cases are skipped.
"""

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
import tempfile
import termios
import threading
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shared"))
from expected import Printout, Texts, make_tree, mask_addresses, redirected, screen_rows, snapshot  # noqa: E402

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
    def __init__(self, root):
        self.env = dict(os.environ)
        self.env.update({
            "HOME": os.path.join(root, "home"),
            "WINEPREFIX": os.path.join(root, "prefix"),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "winemenubuilder.exe=d;winedbg.exe=d;mscoree=;mshtml=",
            "LC_ALL": "C.UTF-8",
        })
        self.env.pop("DISPLAY", None)
        os.makedirs(self.env["HOME"])
        subprocess.run([WINE, "wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=False)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=300, check=False)
        # The first process in a new prefix finishes setting it up; let that
        # happen here rather than inside the first case.
        subprocess.run([WINE, "cmd.exe", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=False)
        # A Windows process that waits for input that never comes keeps the
        # prefix's wineserver and services running between the cases.
        self.idle = subprocess.Popen([WINE, "cmd.exe"], env=self.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        try:
            self.idle.stdin.close()
        except OSError:
            pass
        subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60, check=False)
        try:
            self.idle.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.idle.kill()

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
        """Waits for the end, typing `keys` now and then if given."""
        while time.monotonic() < self.deadline:
            if not self.alive():
                break
            if keys:
                self.type(keys)
            self.pump(0.3)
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


def file_cases(t, work):
    """(name, reason, files before, arguments, stdout, files after, status)."""
    big = t.dump(65536)
    largest = t.dump(65535)
    dumped = t.dump(300)
    eacute = "chanson-\u00e9t\u00e9"
    long_dir = "d" * 120
    nested = long_dir + "/" + "e" * 120
    return [
        ("usage", "no name at all", {}, [], redirected(t.usage_printed()), {}, 1),
        ("usage-blanks", "a tail of blanks only is no name", {}, ["   "], redirected(t.usage_printed()), {}, 1),
        ("not-found", "missing file: the not-found line, the bell, the banner; nothing created",
         {}, ["nothere.syx"], redirected(t.not_found_printed()), {}, 1),
        ("empty-file", "an empty file counts as not found and stays",
         {"empty.syx": b""}, ["empty.syx"], redirected(t.not_found_printed()), {"empty.syx": b""}, 1),
        ("not-sysex", "ends in F7 but begins with K (an EXL file): the name shown upper-cased",
         {"k.syx": t.exl(b"\xf0\xf7")}, ["k.syx"], redirected(t.not_sysex_printed(b"K.SYX")), {"k.syx": t.exl(b"\xf0\xf7")}, 1),
        ("one-byte", "a single F0 cannot also be the closing F7",
         {"one.syx": b"\xf0"}, ["one.syx"], redirected(t.not_sysex_printed(b"ONE.SYX")), {"one.syx": b"\xf0"}, 1),
        ("too-large", "65536 bytes: refused after the making line, a new output left empty",
         {"big.syx": big}, ["big.syx"], redirected(t.too_large(b"BIG.exl")),
         {"big.syx": big, "big.exl": b""}, 1),
        ("too-large-existing", "the refusal writes nothing: an existing output keeps its bytes",
         {"big.syx": big, "big.exl": b"keep me"}, ["big.syx"], redirected(t.too_large(b"BIG.exl")),
         {"big.syx": big, "big.exl": b"keep me"}, 1),
        ("largest", "65535 bytes convert, with 65 dots wrapped by the fit rule",
         {"max.syx": largest}, ["max.syx"], redirected(t.converted(b"MAX.exl", 65535)),
         {"max.syx": largest, "max.exl": t.exl(largest)}, 0),
        ("smallest", "F0 F7 gives 20 bytes; a new output is spelled as typed",
         {"Tiny.SYX": b"\xf0\xf7"}, ["Tiny.SYX"], redirected(t.converted(b"TINY.exl", 2)),
         {"Tiny.SYX": b"\xf0\xf7", "Tiny.exl": t.exl(b"\xf0\xf7")}, 0),
        ("existing-output-emptied", "a longer old output is cut to the new file's length",
         {"old.syx": dumped, "OLD.EXL": b"x" * 5000}, ["old.syx"], redirected(t.converted(b"OLD.exl", 300)),
         {"old.syx": dumped, "OLD.EXL": t.exl(dumped)}, 0),
        ("overwrite", "the output name is the input itself under another case",
         {"dump.exl": dumped}, ["dump.exl"], redirected(t.would_overwrite_printed(b"DUMP.exl")), {"dump.exl": dumped}, 1),
        ("missing-directory", "a directory on the path does not exist",
         {}, ["nodir\\x.syx"], t.report("PathNotFound"), {}, 2),
        ("missing-directory-slash", "a forward slash separates like a backslash",
         {}, ["nodir/x.syx"], t.report("PathNotFound"), {}, 2),
        ("wildcard", "a wildcard is a bad name, never expanded into a list of files",
         {"a.syx": dumped}, ["*.syx"], t.report("BadFileName"), {"a.syx": dumped}, 2),
        ("directory-as-output", "the output name is a directory: refused before the version line",
         {"d.syx": dumped, "d.exl": None}, ["d.syx"], t.report("AccessDenied"),
         {"d.syx": dumped, "d.exl": None}, 2),
        ("directory-as-input", "a directory is not a file to read",
         {"dir.syx": None}, ["dir.syx"], t.report("AccessDenied"), {"dir.syx": None}, 2),
        ("device-name", "NUL is a device, not a disk file",
         {}, ["NUL"], t.report("AccessDenied"), {}, 2),
        ("no-such-drive-relative", "a drive that does not exist has no current directory",
         {}, ["q:song.syx"], t.report("NoSuchDrive"), {}, 2),
        ("no-such-drive-absolute", "an absolute name on a drive that does not exist: the drive is what is missing",
         {}, ["q:\\song.syx"], t.report("NoSuchDrive"), {}, 2),
        ("device-name-extension", "AUX with an extension names the device, even with a disk file of that name",
         {"aux.syx": dumped}, ["aux.syx"], t.report("AccessDenied"), {"aux.syx": dumped}, 2),
        ("device-name-two-dots", "COM3 before the first dot: still the device, in any case",
         {"Com3.txt.syx": dumped}, ["Com3.txt.syx"], t.report("AccessDenied"), {"Com3.txt.syx": dumped}, 2),
        ("device-name-long-path", "past MAX_PATH the long form would reach a disk file LPT1.syx and create LPT1.exl",
         {nested + "/lpt1.syx": dumped}, [nested.replace("/", "\\") + "\\lpt1.syx"], t.report("AccessDenied"),
         {long_dir: None, nested: None, nested + "/lpt1.syx": dumped}, 2),
        ("device-name-long-path-nul", "NUL at the end of a long path, as at the end of a short one",
         {nested: None}, [nested.replace("/", "\\") + "\\Nul"], t.report("AccessDenied"),
         {long_dir: None, nested: None}, 2),
        ("subdirectory", "a path carries into the output name; the directory's case is matched",
         {"Dumps/song.syx": dumped}, ["dumps\\song.syx"], redirected(t.converted(b"DUMPS\\SONG.exl", 300)),
         {"Dumps": None, "Dumps/song.syx": dumped, "Dumps/song.exl": t.exl(dumped)}, 0),
        ("dot-dot", "'..' is resolved against the current directory",
         {"sub": None, "up.syx": dumped}, ["sub\\..\\up.syx"], redirected(t.converted(b"SUB\\..\\UP.exl", 300)),
         {"sub": None, "up.syx": dumped, "up.exl": t.exl(dumped)}, 0),
        ("dotted-directory", "only the last component's dot counts: the output lies beside its input",
         {"v1.2/dump": dumped, "v1.exl": b"unrelated"}, ["v1.2\\dump"],
         redirected(t.converted(b"V1.2\\DUMP.exl", 300)),
         {"v1.2": None, "v1.2/dump": dumped, "v1.2/dump.exl": t.exl(dumped), "v1.exl": b"unrelated"}, 0),
        ("c1-control", "U+009B, a C1 control a terminal obeys, is a bad name",
         {}, ["a\u009b31m.syx"], t.report("BadFileName"), {}, 2),
        ("del-in-name", "DEL (0x7F) is a control character too",
         {"a.syx": dumped}, ["a\x7f.syx"], t.report("BadFileName"), {"a.syx": dumped}, 2),
        ("carriage-return-in-argument", "a CR inside the argument does not cut the name short to a.syx",
         {"a.syx": dumped}, ["a.syx\rXYZ"], t.report("BadFileName"), {"a.syx": dumped}, 2),
        ("line-feed-in-argument", "nor does an LF",
         {"a.syx": dumped}, ["a.syx\nXYZ"], t.report("BadFileName"), {"a.syx": dumped}, 2),
        ("non-ascii", "a name outside ASCII reaches the files and the output as typed",
         {eacute + ".syx": dumped}, [eacute + ".syx"],
         redirected(t.converted("CHANSON-\u00e9T\u00e9.exl".encode(), 300)),
         {eacute + ".syx": dumped, eacute + ".exl": t.exl(dumped)}, 0),
        ("blanks-one-argument", "a name with a blank, quoted as one argument",
         {"my song.syx": dumped}, ["my song.syx"], redirected(t.converted(b"MY SONG.exl", 300)),
         {"my song.syx": dumped, "my song.exl": t.exl(dumped)}, 0),
        ("blanks-two-arguments", "the same name typed as two arguments names the same file",
         {"my song.syx": dumped}, ["my", "song.syx"], redirected(t.converted(b"MY SONG.exl", 300)),
         {"my song.syx": dumped, "my song.exl": t.exl(dumped)}, 0),
        ("long-path", "a completed name past MAX_PATH still opens",
         {nested + "/s.syx": dumped}, [nested.replace("/", "\\") + "\\s.syx"],
         redirected(t.converted((nested.upper().replace("/", "\\") + "\\S.exl").encode(), 300)),
         {long_dir: None, nested: None, nested + "/s.syx": dumped, nested + "/s.exl": t.exl(dumped)}, 0),
        ("component-too-long", "one component past 255 characters is a bad name",
         {}, ["x" * 256 + ".syx"], t.report("BadFileName"), {}, 2),
    ]


class Suite:
    def __init__(self, exe, texts, root):
        self.exe, self.t, self.root = exe, texts, root
        self.failures = []
        self.passed = 0
        self.skipped = []
        self.wine = Wine(root)
        self.count = 0

    def scratch(self, name):
        self.count += 1
        path = os.path.join(self.root, "cases", "%02d-%s" % (self.count, name))
        os.makedirs(path)
        return path

    def fail(self, name, reason, detail):
        self.failures.append(name)
        print("FAIL %s (%s)\n%s" % (name, reason, detail))

    def check_run(self, name, reason, args, want_out, want_files, want_status, got, cwd):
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
            self.fail(name, reason, "  arguments %r\n  %s\n  stderr %r" % (args, "\n  ".join(problems), err[-500:]))
        else:
            self.passed += 1
            print("ok   %s" % name)

    def run_files(self):
        for name, reason, before, args, want_out, after, status in file_cases(self.t, self.root):
            cwd = self.scratch(name)
            make_tree(cwd, before)
            got = self.wine.run(self.exe, args, cwd)
            self.check_run(name, reason, args, want_out, after, status, got, cwd)

    def skip(self, name, reason):
        self.skipped.append(name)
        print("skip %s: %s" % (name, reason))

    def run_read_only(self):
        if os.geteuid() == 0:
            self.skip("read-only-output", "Wine maps the read-only attribute to the Unix permissions, which root "
                      "writes through; the refusal cannot be shown as root")
            return
        data = self.t.dump(300)
        cwd = self.scratch("read-only-output")
        make_tree(cwd, {"ro.syx": data, "ro.exl": b"old"})
        os.chmod(os.path.join(cwd, "ro.exl"), 0o444)
        got = self.wine.run(self.exe, ["ro.syx"], cwd)
        self.check_run("read-only-output", "an existing output that may not be written", ["ro.syx"],
                       self.t.report("AccessDenied"), {"ro.syx": data, "ro.exl": b"old"}, 2, got, cwd)

    def run_disk_full(self):
        name = "disk-full"
        cwd = self.scratch(name)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", cwd],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        if mounted.returncode != 0:
            self.skip(name, "cannot mount a small tmpfs here (%s)" % mounted.stderr.decode(errors="replace").strip())
            return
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
            if problems:
                self.fail(name, "a disk that fills during the copy", "  " + "\n  ".join(problems))
            else:
                self.passed += 1
                print("ok   %s (%d bytes stored)" % (name, stored))
        finally:
            subprocess.run(["umount", cwd], check=False)

    def check_console(self, name, reason, problems):
        if problems:
            self.fail(name, reason, "  " + "\n  ".join(problems))
        else:
            self.passed += 1
            print("ok   %s" % name)

    def screen_case(self, name, reason, args, files, printed, status, columns=80, own=False, keys=b"x",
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
        self.check_console(name, reason, problems)

    def run_console(self):
        t = self.t
        data = t.dump(65535)
        small = t.dump(300)

        # The fit rule and the wrap at the console's width, the bell: typed
        # at a prompt, as a user of a command line does.
        for columns in (80, 40):
            name = "console-%d-not-found" % columns
            cwd = self.scratch(name)
            run = PtyRun(self.wine, self.exe, ["nothere.syx"], cwd, columns, start=FROM_A_PROMPT)
            status = run.finish()
            screen = run.screen()
            want = terminal_rows(t.not_found_printed(), columns)
            problems = []
            if status != 1:
                problems.append("exit status %r, expected 1" % status)
            if screen.text_rows() != want:
                problems.append("screen\n    got:      %r\n    expected: %r\n    raw: %r" %
                                (screen.text_rows(), want, run.raw))
            bell_at = run.raw.find(b"\x07")
            if bell_at < 0 or not (run.raw.find(b"assumed)") < bell_at < run.raw.find(b"Harpfold Version")):
                problems.append("no bell between the not-found line and the banner: %r" % run.raw)
            self.check_console(name, "the console path at %d columns, no wait from a prompt" % columns, problems)

            self.screen_case("console-%d-converted" % columns, "65 dots wrapped at the console's width, from a prompt",
                             ["max.syx"], {"max.syx": data}, t.converted(b"MAX.exl", 65535), 0, columns,
                             want_files={"max.syx": data, "max.exl": t.exl(data)})

        # A console of the program's own (as Explorer, "Send to" or a
        # shortcut give it) closes with the program: every end waits there.
        self.screen_case("own-console-converted", "a conversion waits for a key in a console of its own",
                         ["max.syx"], {"max.syx": data}, t.converted(b"MAX.exl", 65535), 0, own=True,
                         want_files={"max.syx": data, "max.exl": t.exl(data)})
        self.screen_case("own-console-not-sysex", "a refusal waits too, so that it can be read",
                         ["k.syx"], {"k.syx": b"KORG"}, t.not_sysex_printed(b"K.SYX"), 1, own=True)
        self.screen_case("own-console-usage", "the program started without a file (a double click) shows its usage",
                         [], {}, t.usage_printed(), 1, own=True)
        self.screen_case("own-console-input-redirected", "standard input redirected: no prompt, no wait, even in a "
                         "console of its own", ["max.syx"], {"max.syx": data}, t.converted(b"MAX.exl", 65535), 0,
                         stdin_devnull=True, direct=True)

        # The report's key prompt, once in either console; Ctrl-C is a key.
        self.skip("console-type-ahead", "a key typed before the prompt stays in the Unix terminal until Wine's "
                  "console reads it, which may be after the flush; Wine cannot show the discard truthfully")
        for name, start, key in (("console-key-prompt", FROM_A_PROMPT, b"x"),
                                 ("own-console-key-prompt", (), b"x"),
                                 ("own-console-key-prompt-ctrl-c", (), b"\x03")):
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
            want = terminal_rows(Printout().direct(t.report("PathNotFound")), 80) + ["", PROMPT.decode()]
            masked = [re.sub(r"address [0-9A-F]{4}:[0-9A-F]{4}$", "address XXXX:XXXX", r) for r in rows]
            if status != 2:
                problems.append("exit status %r, expected 2" % status)
            if masked != want or run.raw.count(PROMPT) != 1:
                problems.append("screen\n    got:      %r\n    expected: %r\n    raw: %r" % (masked, want, run.raw))
            self.check_console(name, "the report and one key prompt, ended by %r" % key, problems)

        self.skip("own-console-key-prompt-ctrl-break", "a terminal has no Ctrl-Break to type: Wine's console turns "
                  "the terminal's interrupt character into Ctrl-C only")

        # Standard input redirected: the report shows, and nothing waits.
        name = "console-input-redirected"
        cwd = self.scratch(name)
        run = PtyRun(self.wine, self.exe, ["nodir\\x.syx"], cwd, 80, stdin_devnull=True)
        status = run.finish()
        problems = []
        if status != 2:
            problems.append("exit status %r, expected 2" % status)
        if PROMPT in run.raw:
            problems.append("a prompt although standard input is redirected: %r" % run.raw)
        if t.reports["PathNotFound"] + t.report_middle not in run.raw:
            problems.append("no report: %r" % run.raw)
        self.check_console(name, "no prompt when standard input is not the console", problems)

        self.run_dropped(small)

    def run_dropped(self, data):
        """A file dropped on the program in Explorer: its full path, quoted
        because of the blanks, is the whole command line."""
        t = self.t
        folder = os.path.join(self.wine.env["WINEPREFIX"], "drive_c", "users", "Ann L\u00e9e", "Dumps")
        path = "C:\\Users\\Ann L\u00e9e\\Dumps\\bank 2.syx"
        shown = "C:\\USERS\\ANN L\u00e9E\\DUMPS\\BANK 2.exl".encode()
        want_files = {"bank 2.syx": data, "bank 2.exl": t.exl(data)}
        make_tree(folder, {"bank 2.syx": data})
        try:
            name = "dropped-on-the-program"
            cwd = self.scratch(name)
            run = PtyRun(self.wine, self.exe, [path], cwd, 80)
            problems = []
            if not run.waits_at_prompt():
                problems.append("no wait at the prompt (status %r): %r" % (run.status, run.raw))
            status = run.finish(keys=b"x")
            want = terminal_rows(t.converted(shown, len(data)), 80) + ["", PROMPT.decode()]
            if status != 0:
                problems.append("exit status %r, expected 0" % status)
            if run.screen().text_rows() != want:
                problems.append("screen\n    got:      %r\n    expected: %r\n    raw: %r" %
                                (run.screen().text_rows(), want, run.raw))
            if snapshot(folder) != want_files:
                problems.append("files\n  got:\n%s\n  expected:\n%s" % (describe(snapshot(folder)), describe(want_files)))
            if snapshot(cwd):
                problems.append("files in the current directory: %r" % sorted(snapshot(cwd)))
            self.check_console(name, "the full path with blanks and a non-ASCII letter converts beside the input",
                               problems)

            # start /wait /unix starts a program as Explorer does. Wine gives
            # it a console of its own but, with no display, one without a
            # window, whose handles are no console: the prompt cannot be shown
            # this way, only that the name converts and nothing waits.
            name = "dropped-started-as-explorer-does"
            os.unlink(os.path.join(folder, "bank 2.exl"))
            cwd = self.scratch(name)
            try:
                p = subprocess.run([WINE, "start", "/wait", "/unix", self.exe, path], cwd=cwd, env=self.wine.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   timeout=RUN_LIMIT)
                status = p.returncode
            except subprocess.TimeoutExpired:
                status = "timed out"
            problems = []
            if status != 0:
                problems.append("exit status %r, expected 0" % status)
            if snapshot(folder) != want_files:
                problems.append("files\n  got:\n%s\n  expected:\n%s" % (describe(snapshot(folder)), describe(want_files)))
            self.check_console(name, "started like Explorer: converted, no wait", problems)
        finally:
            shutil.rmtree(os.path.dirname(folder), ignore_errors=True)

    def run_links(self):
        """An output name that is a second name of the input: refused by the
        name test before anything is opened for writing, the input
        untouched."""
        data = self.t.dump(300)
        for name, link in (("output-symbolic-link-to-input", os.symlink), ("output-hard-link-to-input", os.link)):
            cwd = self.scratch(name)
            make_tree(cwd, {"in.syx": data})
            link(os.path.join(cwd, "in.syx"), os.path.join(cwd, "in.exl"))
            got = self.wine.run(self.exe, ["in.syx"], cwd)
            self.check_run(name, "the output name designates the input", ["in.syx"],
                           redirected(self.t.would_overwrite_printed(b"IN.exl")), {"in.syx": data, "in.exl": data}, 1, got, cwd)

    def run_swapped_output(self):
        """The output's name swapped, again and again while runs go, between
        a file of its own and a link to the input: a run whose name test saw
        the file may open the link. The open files are then compared, so
        the input is never emptied."""
        name = "output-swapped-for-a-link"
        data = self.t.dump(300)
        cwd = self.scratch(name)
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
        if problems:
            self.fail(name, "the output's name swapped for a link to the input", "  " + "\n  ".join(problems[:10]))
        else:
            self.passed += 1
            print("ok   %s (%d converted, %d refused)" % (name, outcomes[0], outcomes[1]))

    def run_no_handles(self, no_handles):
        """Started with no standard handles at all, the console texts go
        nowhere, never into a file the program opened."""
        for name in ("closed-handles-unix", "closed-handles-stale-number"):
            self.skip(name, {
                "closed-handles-unix": "with its Unix descriptors 0 and 1 closed, Wine puts the current directory on 0 "
                                       "and its own server socket on 1 before the program starts, then hangs or dies "
                                       "on the program's first write: that is Wine's failure, not the program's",
                "closed-handles-stale-number": "Windows can hand a program a standard handle whose number names nothing "
                                               "open, which a later open may reuse; Wine replaces such a handle by none "
                                               "at process start (measured with STARTF_USESTDHANDLES and with the "
                                               "numbers written into a suspended child), so only the absent handle "
                                               "can be shown",
            }[name])
        if not no_handles:
            self.skip("no-standard-handles", "no_handles.exe was not built (no MinGW C compiler)")
            return
        t = self.t
        long_stem = "n" * 200
        data = t.dump(3000)
        big = t.dump(65536)
        cases = [
            ("no-standard-handles-converted", "a long name: every text the run prints is lost, the EXL exact",
             {long_stem + ".syx": data}, [long_stem + ".syx"], {long_stem + ".syx": data, long_stem + ".exl": t.exl(data)}, 0),
            ("no-standard-handles-too-large", "the size refusal leaves an existing output as it was",
             {"big.syx": big, "big.exl": b"keep me"}, ["big.syx"], {"big.syx": big, "big.exl": b"keep me"}, 1),
            ("no-standard-handles-report", "a report with no console and no standard output: the status tells",
             {}, ["nodir\\x.syx"], {}, 2),
        ]
        for name, reason, before, args, after, status in cases:
            cwd = self.scratch(name)
            make_tree(cwd, before)
            got = self.wine.run(no_handles, [self.exe] + args, cwd)
            self.check_run(name, reason, args, b"", after, status, got, cwd)

    def run_two_runs(self):
        """Two runs into one output at once (a.syx and a.mid both give
        a.exl): one may be refused as the file is held, but the output is
        always one run's whole EXL file, never a mix reported as success."""
        name = "two-runs-one-output"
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
                                               stderr=subprocess.DEVNULL)) for arg in wants]
                ended = []
                for arg, p in runs:
                    try:
                        out, _ = p.communicate(timeout=RUN_LIMIT)
                        ended.append((arg, p.returncode, out))
                    except subprocess.TimeoutExpired:
                        p.kill()
                        p.communicate()
                        ended.append((arg, "timed out", b""))
                with open(os.path.join(cwd, "a.exl"), "rb") as f:
                    result = f.read()
                done = [arg for arg, status, out in ended if status == 0]
                refused = [(arg, status, out) for arg, status, out in ended if status != 0]
                problems = []
                for arg, status, out in refused:
                    if status != 2 or not mask_addresses(out).endswith(self.t.report("SharingViolation")):
                        problems.append("%s: status %r, output %r" % (arg.decode(), status, out[-120:]))
                if not done or result not in [wants[arg] for arg in done]:
                    problems.append("a.exl of %d bytes is no EXL file of a run that succeeded (%s)" %
                                    (len(result), ", ".join(a.decode() for a in done) or "none did"))
                with lock:
                    held[0] += len(refused)
                    if problems:
                        bad.append("%s round %d (%s output): %s" % (os.path.basename(cwd), i,
                                                                   "existing" if keep else "new", "; ".join(problems)))

        threads = [threading.Thread(target=pairs, args=(self.scratch("%s-%d" % (name, k)), k % 2 == 0))
                   for k in range(4)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        if bad:
            self.fail(name, "two runs into one output at once", "  " + "\n  ".join(bad[:10]))
        else:
            self.passed += 1
            print("ok   %s (%d pairs, %d runs refused as the file was held)" % (name, 4 * rounds, held[0]))

    def close(self):
        self.wine.close()


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    exe = os.path.abspath(sys.argv[1])
    texts = Texts(sys.argv[2])
    global PROMPT
    PROMPT = texts.key_prompt
    with open(exe, "rb") as f:
        image = f.read()
    differing = [repr(v) for v in texts.missing_settings(image)]
    if differing:
        # Every text case would fail; say why once.
        print("harpfold.exe was built with other settings than these tests expect (%s): configure both "
              "builds with the same HARPFOLD_* values" % ", ".join(differing))
        return 1
    root = tempfile.mkdtemp(prefix="harpfold-wine-")
    suite = None
    try:
        suite = Suite(exe, texts, root)
        suite.run_files()
        suite.run_read_only()
        suite.run_disk_full()
        suite.run_links()
        suite.run_swapped_output()
        suite.run_no_handles(os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 and sys.argv[3] else None)
        suite.run_two_runs()
        suite.run_console()
    finally:
        if suite:
            suite.close()
        shutil.rmtree(root, ignore_errors=True)
    print("\n%d passed, %d failed, %d skipped" % (suite.passed, len(suite.failures), len(suite.skipped)))
    if suite.failures:
        print("failed: " + ", ".join(suite.failures))
    return 1 if suite.failures else 0


if __name__ == "__main__":
    sys.exit(main())
