"""Driving a program on a virtual X server: the server, windows by caption,
keys, clicks and screenshots with sampled colours.

Only the standard library; the X side goes through Xvfb, xdotool, xprop
(x11-utils) and ImageMagick's import/convert, run as programs.
"""

import ctypes
import ctypes.util
import os
import shutil
import struct
import subprocess
import time
import zlib

WIDTH = 1280
HEIGHT = 1024

TOOLS = ("Xvfb", "xdotool", "xprop", "import", "convert")


class WalkError(Exception):
    """A check of the walk failed."""


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


def stop_process(proc, grace=10):
    """Ends a started process: politely first, then by force."""
    if proc is not None and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class XServer:
    """Xvfb on a display number it picks itself (-displayfd)."""

    def __init__(self, log_path):
        self.proc = None
        self.display = None
        self.log_path = log_path

    def start(self, timeout=30):
        read_fd, write_fd = os.pipe()
        log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT),
             "-nolisten", "tcp", "-dpi", "96"],
            pass_fds=(write_fd,), stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        log.close()
        os.close(write_fd)
        deadline = time.monotonic() + timeout
        text = b""
        try:
            while not text.endswith(b"\n"):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise WalkError("Xvfb did not report a display (see %s)" % self.log_path)
                import select
                ready, _, _ = select.select([read_fd], [], [], 0.5)
                if ready:
                    chunk = os.read(read_fd, 64)
                    if not chunk:
                        if self.proc.poll() is not None:
                            raise WalkError("Xvfb ended at start (see %s)" % self.log_path)
                        time.sleep(0.1)
                    text += chunk
        finally:
            os.close(read_fd)
        self.display = ":" + text.decode().strip()
        return self.display

    def stop(self):
        stop_process(self.proc)
        self.proc = None


class Shot:
    """One screenshot of the whole screen as raw RGB."""

    def __init__(self, data):
        if len(data) != WIDTH * HEIGHT * 3:
            raise WalkError("screenshot of %d bytes" % len(data))
        self.data = data

    def pixel(self, x, y):
        i = (y * WIDTH + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x0, y0, x1, y1):
        """The raw bytes of the rectangle [x0, x1) x [y0, y1)."""
        rows = []
        for y in range(y0, y1):
            i = (y * WIDTH + x0) * 3
            rows.append(self.data[i:i + (x1 - x0) * 3])
        return b"".join(rows)

    def dark_columns(self, x0, y0, x1, y1, limit=110):
        """The x of every column in the rectangle that holds a dark (text) pixel."""
        found = []
        for x in range(max(0, x0), min(WIDTH, x1)):
            for y in range(max(0, y0), min(HEIGHT, y1)):
                r, g, b = self.pixel(x, y)
                if (r + g + b) // 3 < limit:
                    found.append(x)
                    break
        return found

    def dark_count(self, x0, y0, x1, y1, limit=110):
        n = 0
        for y in range(max(0, y0), min(HEIGHT, y1)):
            row = self.region(max(0, x0), y, min(WIDTH, x1), y + 1)
            for i in range(0, len(row), 3):
                if (row[i] + row[i + 1] + row[i + 2]) // 3 < limit:
                    n += 1
        return n

    def mean(self, x0, y0, x1, y1):
        total = [0, 0, 0]
        n = 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                p = self.pixel(x, y)
                for k in range(3):
                    total[k] += p[k]
                n += 1
        return tuple(t // max(n, 1) for t in total)

    def save_png(self, path):
        """Writes the shot as an 8-bit RGB PNG (rows unfiltered, deflated)."""
        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
        stride = WIDTH * 3
        rows = b"".join(b"\0" + self.data[y * stride:(y + 1) * stride] for y in range(HEIGHT))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def changed_tiles(a, b, tile=32):
    """How many tile x tile squares differ between two screenshots."""
    if a.data == b.data:
        return 0
    n = 0
    stride = WIDTH * 3
    for ty in range(0, HEIGHT, tile):
        for tx in range(0, WIDTH, tile):
            w = min(tile, WIDTH - tx) * 3
            for y in range(ty, min(ty + tile, HEIGHT)):
                i = y * stride + tx * 3
                if a.data[i:i + w] != b.data[i:i + w]:
                    n += 1
                    break
    return n


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.c_void_p)]


class RootGrabber:
    """Screenshots straight from the X server through libX11 (XGetImage):
    a few milliseconds where ImageMagick's import takes most of a second.
    None of it when libX11 cannot be loaded or the screen is not 24-bit
    true colour in 32-bit pixels; the driver then falls back to import."""

    def __init__(self, display):
        self.x11 = None
        self.dpy = None
        name = ctypes.util.find_library("X11")
        if not name:
            return
        try:
            x11 = ctypes.CDLL(name)
        except OSError:
            return
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.dpy = x11.XOpenDisplay(display.encode())
        if not self.dpy:
            return
        self.x11 = x11
        self.root = x11.XDefaultRootWindow(self.dpy)

    def grab(self):
        if self.x11 is None:
            return None
        image = self.x11.XGetImage(self.dpy, self.root, 0, 0, WIDTH, HEIGHT, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        try:
            img = image.contents
            if (img.bits_per_pixel != 32 or img.bytes_per_line != WIDTH * 4 or img.byte_order != 0
                    or img.red_mask != 0xFF0000 or img.blue_mask != 0xFF):
                return None
            raw = ctypes.string_at(img.data, WIDTH * HEIGHT * 4)
        finally:
            destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(_XImage))(image.contents.destroy_image)
            destroy(image)
        rgb = bytearray(WIDTH * HEIGHT * 3)
        rgb[0::3] = raw[2::4]
        rgb[1::3] = raw[1::4]
        rgb[2::3] = raw[0::4]
        return bytes(rgb)


class Window:
    def __init__(self, wid, title, x, y, w, h):
        self.id = wid
        self.title = title
        self.x, self.y, self.w, self.h = x, y, w, h

    def __repr__(self):
        return "Window(%s %r %dx%d+%d+%d)" % (self.id, self.title, self.w, self.h, self.x, self.y)


class XDriver:
    def __init__(self, display):
        self.env = dict(os.environ)
        self.env["DISPLAY"] = display
        self.env["LC_ALL"] = "C.UTF-8"
        self.grabber = RootGrabber(display)

    def run(self, args, timeout=20, check=True, data=None):
        try:
            r = subprocess.run(args, env=self.env, capture_output=True, timeout=timeout, input=data)
        except subprocess.TimeoutExpired:
            raise WalkError("%s did not finish within %d s" % (" ".join(args), timeout))
        if check and r.returncode != 0:
            raise WalkError("%s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace").strip()))
        return r

    # ---- windows ------------------------------------------------------------------------

    def title(self, wid):
        r = self.run(["xprop", "-id", wid, "_NET_WM_NAME"], check=False)
        text = r.stdout.decode("utf-8", errors="replace").strip()
        start = text.find('"')
        if r.returncode != 0 or start < 0 or not text.endswith('"'):
            return None
        return text[start + 1:-1].replace('\\"', '"').replace("\\\\", "\\")

    def is_splash(self, wid):
        r = self.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"], check=False)
        return b"_NET_WM_WINDOW_TYPE_SPLASH" in r.stdout

    def geometry(self, wid):
        r = self.run(["xdotool", "getwindowgeometry", "--shell", wid], check=False)
        if r.returncode != 0:
            return None
        values = dict(line.split("=", 1) for line in r.stdout.decode().split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def windows(self, pid):
        """The visible top-level windows of the process that carry a caption."""
        r = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
        result = []
        for wid in r.stdout.decode().split():
            if self.is_splash(wid):
                continue
            title = self.title(wid)
            if title is None:
                continue
            geo = self.geometry(wid)
            if geo is None:
                continue
            result.append(Window(wid, title, *geo))
        return result

    def find(self, pid, title):
        for w in self.windows(pid):
            if w.title == title:
                return w
        return None

    def wait_window(self, pid, title, timeout=60, proc=None, forbidden=()):
        """Waits for a visible window of that caption; fails when the program
        ends or a forbidden caption shows first."""
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            wins = self.windows(pid)
            for w in wins:
                if w.title in forbidden:
                    raise WalkError("window %r appeared while waiting for %r" % (w.title, title))
                if w.title == title and w.w > 1 and w.h > 1:
                    return w
            seen = [w.title for w in wins]
            if proc is not None and proc.poll() is not None:
                raise WalkError("program ended (exit %s) while waiting for window %r" % (proc.returncode, title))
            if time.monotonic() > deadline:
                raise WalkError("no window %r within %d s; visible: %r" % (title, timeout, seen))
            time.sleep(0.25)

    def wait_gone(self, pid, title, timeout=30):
        deadline = time.monotonic() + timeout
        while self.find(pid, title) is not None:
            if time.monotonic() > deadline:
                raise WalkError("window %r still open after %d s" % (title, timeout))
            time.sleep(0.25)

    def focus(self, win):
        self.run(["xdotool", "windowraise", win.id], check=False)
        try:
            self.run(["xdotool", "windowfocus", "--sync", win.id], timeout=10, check=False)
        except WalkError:
            pass  # the keys show whether the focus arrived
        # Qt learns of the focus through the server's events.
        time.sleep(0.3)

    def move(self, win, x, y, w, h):
        self.run(["xdotool", "windowsize", "--sync", win.id, str(w), str(h)], timeout=10)
        self.run(["xdotool", "windowmove", "--sync", win.id, str(x), str(y)], timeout=10)

    # ---- input --------------------------------------------------------------------------

    def key(self, *keys):
        for k in keys:
            self.run(["xdotool", "key", "--clearmodifiers", k])
            time.sleep(0.15)

    def type(self, text, delay=80):
        self.run(["xdotool", "type", "--delay", str(delay), text], timeout=60)
        time.sleep(0.2)

    def click(self, x, y, button=1):
        self.run(["xdotool", "mousemove", "--sync", str(x), str(y)])
        time.sleep(0.15)
        self.run(["xdotool", "click", str(button)])
        time.sleep(0.2)

    def park_mouse(self):
        """Moves the pointer to the screen's lower right corner, out of the
        windows' way (no hover colours in the checks)."""
        # "--sync" waits for the pointer to move: when it is already there it
        # would wait for seconds for a motion that never comes.
        r = self.run(["xdotool", "getmouselocation", "--shell"], check=False)
        where = dict(line.split("=", 1) for line in r.stdout.decode().split() if "=" in line)
        if where.get("X") == str(WIDTH - 1) and where.get("Y") == str(HEIGHT - 1):
            return
        self.run(["xdotool", "mousemove", "--sync", str(WIDTH - 1), str(HEIGHT - 1)])

    # ---- screen -------------------------------------------------------------------------

    def shot(self):
        data = self.grabber.grab()
        if data is not None:
            return Shot(data)
        r = self.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"], timeout=60)
        return Shot(r.stdout)

    def settled(self, timeout=30, quiet=0.8):
        """A screenshot once the screen has stayed the same for `quiet`
        seconds (a program often paints in steps: a window, then its status
        bar); a blinking text cursor (a tile or two) does not count as a
        change."""
        deadline = time.monotonic() + timeout
        last = self.shot()
        since = time.monotonic()
        while True:
            time.sleep(0.1)
            now = self.shot()
            if changed_tiles(last, now) > 2:
                since = time.monotonic()
            elif time.monotonic() - since >= quiet:
                return now
            if time.monotonic() > deadline:
                return now
            last = now

    def wait_screen(self, predicate, what, timeout=30):
        """Screenshots until predicate(shot) holds."""
        deadline = time.monotonic() + timeout
        while True:
            s = self.settled(timeout=max(1, deadline - time.monotonic()))
            if predicate(s):
                return s
            if time.monotonic() > deadline:
                raise WalkError("screen never showed: %s" % what)
            time.sleep(0.2)
