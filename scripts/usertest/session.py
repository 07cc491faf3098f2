"""What the user-test walks share: the program started as a school
secretary starts it (a fresh HOME with XDG folders and an empty data folder,
the clock fixed by KX_CLOCK, fonts at 96 dpi), its windows by caption, its
status bar, screenshots after every step and the run of a walk's steps.

Each walk names its files with its own prefix in the shared screenshot
folder (BUILD/usertest), so walks run side by side without touching each
other's files.
"""

import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import time

import xdrive
from xdrive import WalkError

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SKIP = 77

PRODUCT = "QVS Kladdix"
SCHOOL = "Musterschule"
CAPTION_SCHOOL = PRODUCT + " - [" + SCHOOL + "]"
CAPTION_BACKUP = " " + PRODUCT + " - Datensicherung"
CLOCK = "2026-09-01 12:30"         # in the school year of the sample school

# Offsets from the main window's top left (the window has no frame: Xvfb runs
# without a window manager). The ribbon and status bar keep their places
# whatever the window's size; the status bar is measured from the bottom.
DATEI_BUTTON = (22, 12)             # "Datei" left of the ribbon's tabs
STATUS_Y = 12                       # middle of the status bar, above the window's bottom
STATUS_PANELS = ((4, 84), (90, 188), (194, 292), (298, None))  # x ranges of panels 0..3
BACKUP_SKIP_BUTTON = (70, 23)       # "ohne Sicherung weiter": from the dialog's right and bottom

# What the sanitizers, the C library's allocator and the C++ runtime write
# when a run goes wrong; a program's log must hold none of them.
LOG_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "malloc(): ", "free(): ",
               "double free", "corrupted size", "corrupted double-linked", "unaligned fastbin",
               "munmap_chunk", "Segmentation fault", "terminate called", "pure virtual method called")


class ProgramSession:
    """One walk: its steps (STEPS, a list of (name, function)), the steps
    waiting for a missing window (PENDING: name -> reason) and the program
    runs it makes. A walk may come in parts (PARTS, a list of (part,
    steps)), each a walk of its own from a fresh home, so that the parts run
    side by side and none takes long."""

    PREFIX = ""          # the walk's prefix of its files in the screenshot folder
    TOOLS = ()           # programs the walk needs beside the X tools
    CLOCK = CLOCK
    STEPS = []
    PARTS = []
    PENDING = {}

    def __init__(self, build, out, part=None):
        if part is not None:
            self.PREFIX = type(self).PREFIX + part + "-"
            self.STEPS = dict(self.PARTS)[part]
        self.build = build
        self.out = out
        self.logs_of = {}
        self.run_scale = 1.0
        self.run_dir = os.path.join(out, self.PREFIX + "run")
        self.home = os.path.join(self.run_dir, "home")
        self.number = 0
        self.proc = None
        self.x = None
        self.main = None
        self.results = []
        self.log_files = []
        self.notes = {}
        self.scale = None

    # ---- the program ---------------------------------------------------------------------

    def environment(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "KX_")) and k not in ("SESSION_MANAGER",)}
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, ".run"),
            "XDG_DOCUMENTS_DIR": os.path.join(self.home, "Dokumente"),
            "DISPLAY": self.x.env["DISPLAY"],
            "QT_QPA_PLATFORM": "xcb",
            "QT_FONT_DPI": "96",
            "QT_SCALE_FACTOR": self.scale or "1",
            "QT_AUTO_SCREEN_SCALE_FACTOR": "0",
            "QT_ACCESSIBILITY": "0",
            "KX_CLOCK": self.CLOCK,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0"),
        })
        return env

    def fresh_home(self):
        if os.path.exists(self.run_dir):
            make_writable(self.run_dir)
            shutil.rmtree(self.run_dir)
        for sub in (".config", ".local/share", ".cache", "Dokumente"):
            os.makedirs(os.path.join(self.home, sub))
        os.makedirs(os.path.join(self.home, ".run"), mode=0o700)

    def data_folder(self):
        return os.path.join(self.home, ".local", "share", "Quivel Software", PRODUCT)

    def settings_file(self):
        return os.path.join(self.home, ".config", "Quivel Software", PRODUCT + ".conf")

    def start(self):
        exe = os.path.join(self.build, "app", "kladdix")
        log = os.path.join(self.out, self.PREFIX + "kladdix-%d.log" % (len(self.log_files) + 1))
        self.log_files.append(log)
        self.run_scale = float(self.scale or "1")
        with open(log, "wb") as f:
            self.proc = subprocess.Popen([exe], env=self.environment(), cwd=self.home, stdin=subprocess.DEVNULL,
                                         stdout=f, stderr=subprocess.STDOUT)
        self.logs_of[self.proc.pid] = log

    def wait_end(self, timeout=60):
        """The program's own end: exit status 0 and a log without a report
        of the sanitizers or the allocator."""
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise WalkError("program still running %d s after closing" % timeout)
        log = self.logs_of.get(self.proc.pid, self.log_files[-1])
        if rc != 0:
            raise WalkError("program ended with exit code %d (see %s)" % (rc, log))
        check_log(log)

    def stop(self):
        xdrive.stop_process(self.proc)

    def window(self, title, timeout=90, forbidden=()):
        return self.x.wait_window(self.proc.pid, title, timeout, proc=self.proc, forbidden=forbidden)

    # ---- screen checks -------------------------------------------------------------------

    def status_panel(self, shot, panel, win=None):
        """Rectangle (x0, y0, x1, y1) of a status panel, in screen pixels."""
        win = win or self.main
        x0, x1 = STATUS_PANELS[panel]
        x1 = win.w - 20 if x1 is None else x1
        yc = win.y + win.h - STATUS_Y
        return win.x + x0 + 2, yc - 6, win.x + x1 - 2, yc + 6

    def panel_text_width(self, shot, panel, win=None):
        cols = shot.dark_columns(*self.status_panel(shot, panel, win))
        return (cols[-1] - cols[0] + 1) if cols else 0

    def panel_dark(self, shot, panel):
        x0, y0, x1, y1 = self.status_panel(shot, panel)
        r, g, b = shot.mean(x0, y0, x1, y1)
        return r < 110 and g < 110 and b < 110

    def save(self, name, shot=None):
        self.number += 1
        shot = shot or self.x.settled()
        path = os.path.join(self.out, self.PREFIX + "%02d-%s.png" % (self.number, name))
        shot.save_png(path)
        return shot

    def refresh_main(self, title=CAPTION_SCHOOL):
        self.main = self.window(title)
        return self.main

    def open_datei_menu_item(self, downs):
        """Opens the application menu "Datei" and chooses its item number `downs`."""
        self.x.focus(self.main)
        before = self.x.settled()
        self.x.click(self.main.x + round(DATEI_BUTTON[0] * self.run_scale),
                     self.main.y + round(DATEI_BUTTON[1] * self.run_scale))
        self.x.wait_screen(lambda s: s.data != before.data, "the menu \"Datei\" opening", 15)
        self.x.key(*(["Down"] * downs))
        self.x.key("Return")

    def skip_backup(self, dialog):
        """"ohne Sicherung weiter", the rightmost button of the backup
        dialog's bottom row."""
        self.x.focus(dialog)
        self.x.click(dialog.x + dialog.w - round(BACKUP_SKIP_BUTTON[0] * self.run_scale),
                     dialog.y + dialog.h - round(BACKUP_SKIP_BUTTON[1] * self.run_scale))

    def close_program(self, expect_backup_dialog=True):
        """Datei > Beenden, then "ohne Sicherung weiter" in the backup
        dialog; the program must end with status 0 and a clean log."""
        self.open_datei_menu_item(3)
        if expect_backup_dialog:
            dialog = self.window(CAPTION_BACKUP, 60)
            self.save("backup-dialog")
            self.skip_backup(dialog)
        self.ended()

    def quit_program(self):
        """Datei > Beenden as a user ends her day: past the backup dialog
        when the program offers one, then its exit status and its log."""
        self.open_datei_menu_item(3)
        deadline = time.monotonic() + 90
        while self.proc.poll() is None:
            dialog = self.x.find(self.proc.pid, CAPTION_BACKUP)
            if dialog is not None:
                self.save("backup-dialog")
                self.skip_backup(dialog)
                break
            if time.monotonic() > deadline:
                raise WalkError("the program neither ended nor offered a backup within 90 s of \"Beenden\"")
            time.sleep(0.25)
        self.ended()

    def ended(self):
        self.wait_end(90)
        if self.x.windows(self.proc.pid):
            raise WalkError("windows of the ended program are still shown")
        self.save("ended", self.x.shot())

    def start_sample_school(self):
        """A fresh home with the sample school unpacked and chosen (as
        "Schule öffnen" leaves it); the program opens on it."""
        self.fresh_home()
        env = self.environment()
        env["QT_QPA_PLATFORM"] = "offscreen"
        r = subprocess.run([os.path.join(self.build, "app", "kladdix-run-setup")], env=env, cwd=self.home,
                           capture_output=True, timeout=300)
        if r.returncode != 0:
            raise WalkError("kladdix-run-setup failed: %s" % (r.stdout + r.stderr).decode(errors="replace"))
        self.start()
        self.main = self.window(CAPTION_SCHOOL, 120)
        self.x.park_mouse()
        return self.save("school-open")

    def step_quit(self):
        """The day ends through "Datei" > "Beenden": exit status 0, no report
        of the sanitizers or the allocator in the log."""
        self.quit_program()


    def panel_region(self, shot, panel):
        return shot.region(*self.status_panel(shot, panel))

    def new_window(self, known_ids, timeout=60):
        """The first visible window of the program that is not among known_ids."""
        deadline = time.monotonic() + timeout
        while True:
            for w in self.x.windows(self.proc.pid):
                if w.id not in known_ids and w.w > 1 and w.h > 1:
                    return w
            if time.monotonic() > deadline:
                raise WalkError("no new window within %d s" % timeout)
            time.sleep(0.25)

    def pupil_table_stamp(self):
        return os.stat(os.path.join(self.data_folder(), SCHOOL, "schueler.dat")).st_mtime_ns

    def wait_stamp_change(self, before, what, timeout=15):
        deadline = time.monotonic() + timeout
        while self.pupil_table_stamp() == before:
            if time.monotonic() > deadline:
                raise WalkError("the pupil table on disk did not change: %s" % what)
            time.sleep(0.25)


    def new_display(self):
        """A fresh X server for the program runs that follow (after a step
        ended the one before)."""
        self.server = xdrive.XServer(os.path.join(self.out, self.PREFIX + "xvfb-%d.log" % (len(self.log_files) + 1)))
        self.x = xdrive.XDriver(self.server.start())

    def end_display(self, timeout=90):
        """Ends the X server under the running program, as a remote session
        or a thin client's display goes away; returns the program's exit
        status once it ended by itself."""
        self.server.stop()
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise WalkError("the program still runs %d s after its X server ended" % timeout)

    def run(self):
        self.server = xdrive.XServer(os.path.join(self.out, self.PREFIX + "xvfb.log"))
        failed = None
        try:
            display = self.server.start()
            self.x = xdrive.XDriver(display)
            print("Xvfb on %s, screenshots in %s" % (display, self.out), flush=True)
            for name, fn in self.STEPS:
                if name in self.PENDING:
                    continue
                if failed is not None:
                    self.results.append((name, "NOT RUN"))
                    continue
                started = time.monotonic()
                try:
                    fn(self)
                    self.results.append((name, "PASS"))
                    print("PASS %-16s %5.1f s" % (name, time.monotonic() - started), flush=True)
                except (WalkError, OSError, subprocess.SubprocessError) as e:
                    failed = name
                    self.results.append((name, "FAIL"))
                    print("FAIL %-16s %s" % (name, e), flush=True)
                    try:
                        self.number += 1
                        self.x.shot().save_png(os.path.join(self.out, self.PREFIX + "%02d-%s-FAIL.png" % (self.number, name)))
                    except Exception as shot_error:  # the failure above is the one to report
                        print("     (no screenshot: %s)" % shot_error)
        finally:
            self.stop()
            self.server.stop()
        # Every program run of the walk, also one the walk had to stop.
        if failed is None:
            for log in self.log_files:
                try:
                    check_log(log)
                except WalkError as e:
                    failed = "log"
                    self.results.append(("log", "FAIL"))
                    print("FAIL %-16s %s" % ("log", e), flush=True)
        for name, _ in self.STEPS:
            if name in self.PENDING:
                print("self.PENDING: %s - %s" % (name, self.PENDING[name]))
        passed = sum(1 for _, r in self.results if r == "PASS")
        print("%d passed, %d failed, %d pending" % (passed, 1 if failed else 0, len(self.PENDING)))
        if failed:
            for log in self.log_files:
                print("--- %s (last lines)" % log)
                print("\n".join(read_text(log).splitlines()[-20:]))
        return 1 if failed else 0


def changed(a, b, win):
    return a.region(win.x, win.y, win.x + win.w, win.y + win.h) != b.region(win.x, win.y, win.x + win.w, win.y + win.h)


def check_log(path):
    """Fails on the first report of the sanitizers, the allocator or the C++
    runtime in a program's log."""
    for line in read_text(path).splitlines():
        for mark in LOG_REPORTS:
            if mark in line:
                raise WalkError("%s reports: %s" % (path, line.strip()))


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def make_read_only(folder):
    for root, dirs, files in os.walk(folder):
        for name in files:
            p = os.path.join(root, name)
            os.chmod(p, os.stat(p).st_mode & ~(stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH))
    for root, dirs, files in os.walk(folder, topdown=False):
        os.chmod(root, os.stat(root).st_mode & ~(stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH))


def make_writable(folder):
    for root, dirs, files in os.walk(folder):
        os.chmod(root, os.stat(root).st_mode | stat.S_IWUSR)
        for name in dirs + files:
            p = os.path.join(root, name)
            if not os.path.islink(p):
                os.chmod(p, os.stat(p).st_mode | stat.S_IWUSR)


def ensure_tools(extra=()):
    """The X tools and the walk's own (extra), installed through the
    project's install script when they are missing and this user may
    install; False when that cannot be done."""
    def missing_now():
        return xdrive.missing_tools() + [t for t in extra if shutil.which(t) is None]
    missing = missing_now()
    if not missing:
        return True
    may_install = os.geteuid() == 0 or (shutil.which("sudo") and subprocess.run(
        ["sudo", "-n", "true"], capture_output=True).returncode == 0)
    if may_install:
        print("Installing the tools (%s) through scripts/install-deps.sh" % ", ".join(missing), flush=True)
        subprocess.run(["sh", os.path.join(REPO, "scripts", "install-deps.sh")], timeout=600)
    missing = missing_now()
    if missing:
        print("SKIPPED: missing %s and they cannot be installed here" % ", ".join(missing))
        return False
    return True


def own_files(prefix, out):
    """The files and folders of a walk in the screenshot folder."""
    if not os.path.isdir(out):
        return []
    if prefix:
        return [n for n in os.listdir(out) if n.startswith(prefix)]
    # The first walk's names carry no prefix.
    pattern = re.compile(r"^(\d\d+-.*\.png|kladdix-\d+\.log|xvfb\.log|run)$")
    return [n for n in os.listdir(out) if pattern.match(n)]


def main(walk_class, doc):
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build"), help="build folder (default: build)")
    parser.add_argument("--out", help="screenshot folder (default: BUILD/usertest)")
    parts = [name for name, _ in walk_class.PARTS]
    if parts:
        parser.add_argument("--part", choices=parts, help="walk this part only (default: every part, one after "
                                                           "the other)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    out = os.path.abspath(args.out or os.path.join(build, "usertest"))
    exe = os.path.join(build, "app", "kladdix")
    if not os.access(exe, os.X_OK):
        print("FAIL: %s is not built" % exe)
        return 1
    if not ensure_tools(walk_class.TOOLS):
        return SKIP
    os.makedirs(out, exist_ok=True)
    chosen = ([args.part] if getattr(args, "part", None) else parts) or [None]
    for part in chosen:
        prefix = walk_class.PREFIX + (part + "-" if part else "")
        for name in own_files(prefix, out):
            path = os.path.join(out, name)
            if os.path.isdir(path) and not os.path.islink(path):
                make_writable(path)
                shutil.rmtree(path)
            else:
                os.remove(path)
    started = time.monotonic()
    cpu = os.times()
    rc = 0
    for part in chosen:
        if part is not None:
            print("--- part %s" % part, flush=True)
        rc = max(rc, walk_class(build, out, part).run())
    now = os.times()
    print("wall %.0f s, CPU %.0f s (the walk and the programs it started)"
          % (time.monotonic() - started,
             (now.user + now.system + now.children_user + now.children_system)
             - (cpu.user + cpu.system + cpu.children_user + cpu.children_system)))
    return rc
