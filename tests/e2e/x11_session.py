"""A virtual X display with a window manager and a system tray, driven from outside as a user would.

Everything started here is recorded and stopped by its pid when the session closes.
"""
import ctypes
import os
import select
import signal
import socket
import struct
import subprocess
import time
import zlib


class X11Session:
    def __init__(self, artifacts):
        self.artifacts = artifacts
        self.procs = []
        self.display = None

    # -- processes ---------------------------------------------------------------------------
    def start(self, name, argv, env=None):
        log = open(os.path.join(self.artifacts, name + ".log"), "wb")
        proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, env=env or self.env(),
                                stdin=subprocess.DEVNULL)
        self.procs.append((name, proc))
        return proc

    def stop(self, proc, timeout=5):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(timeout)

    def seen(self, name, proc):
        """What a started program did, for a failure message: whether it runs, and its log's end."""
        state = "runs" if proc.poll() is None else "ended with %s" % proc.returncode
        with open(os.path.join(self.artifacts, name + ".log"), "rb") as log:
            tail = log.read()[-400:].decode(errors="replace").strip()
        return "%s %s, its log: %s" % (name, state, tail or "(empty)")

    def close(self):
        for _, proc in reversed(self.procs):
            self.stop(proc)
        self.procs.clear()

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        env["DISPLAY"] = self.display or ""
        env.update(extra)
        return env

    # -- display -----------------------------------------------------------------------------
    def open(self):
        # The server takes a free display number itself and writes it to the pipe once it accepts
        # connections: two sessions that looked for a free number at the same moment once both
        # chose :90, and the loser's window manager met the other's server. Without -noreset the
        # server resets when its last client leaves and drops whoever connects meanwhile: the
        # window manager, started just after xdpyinfo hung up, once met that reset.
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.artifacts, "xvfb.log"), "wb")
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp", "-noreset"], stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, pass_fds=(write_end,), env=self.env())
        self.procs.append(("xvfb", xvfb))
        os.close(write_end)
        number = b""
        ready, _, _ = select.select([read_end], [], [], 15)
        while ready:
            chunk = os.read(read_end, 16)
            number += chunk
            if not chunk or number.endswith(b"\n"):
                break
            ready, _, _ = select.select([read_end], [], [], 15)
        os.close(read_end)
        if not number.strip().isdigit():
            raise TimeoutError("the X server gave no display number within 15s; %s" % self.seen("xvfb", xvfb))
        self.display = ":%d" % int(number)
        wait_for(lambda: self.run(["xdpyinfo"], check=False).returncode == 0, 15, "the X server")
        openbox = self.start("openbox", ["openbox", "--sm-disable"])
        # A window mapped before the window manager runs is placed and decorated by nobody.
        try:
            wait_for(self.window_manager_running, 15, "the window manager")
        except TimeoutError as e:
            raise TimeoutError("%s on %s; %s; %s" % (e, self.display, self.seen("xvfb", xvfb),
                                                     self.seen("openbox", openbox))) from None

    def window_manager_running(self):
        out = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout
        return "window id" in out

    def start_tray(self):
        tray = self.start("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                     "--height", "32", "--SetDockType", "true", "--transparent", "false",
                                     "--tint", "0xffffff"])
        # A program started before the tray holds its selection finds no tray.
        wait_for(lambda: selection_owner(self.display, "_NET_SYSTEM_TRAY_S0"), 15, "the tray to take its selection")
        return tray

    def run(self, argv, check=True):
        return subprocess.run(argv, env=self.env(), capture_output=True, text=True, check=check, timeout=30)

    def xdotool(self, *args):
        return self.run(["xdotool", *[str(a) for a in args]]).stdout.strip()

    def find_windows(self, *args):
        out = self.run(["xdotool", "search", *args], check=False).stdout.split()
        return [int(w) for w in out]

    def geometry(self, wid):
        out = self.xdotool("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def is_viewable(self, wid):
        out = self.run(["xwininfo", "-id", str(wid)], check=False).stdout
        return "IsViewable" in out

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", button)

    # -- screenshots ---------------------------------------------------------------------------
    def screenshot(self, name):
        raw = subprocess.run(["xwd", "-root", "-silent"], env=self.env(), capture_output=True,
                             check=True, timeout=30).stdout
        image = Image.from_xwd(raw)
        image.save_png(os.path.join(self.artifacts, name + ".png"))
        return image


def listening(path):
    """Whether a program listens on the Unix socket at path: its file comes a moment before that."""
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        client.connect(path)
        return True
    except OSError:
        return False
    finally:
        client.close()


def catches_sigterm(pid):
    """Whether the process has its own SIGTERM handler in place (set bit 15 of SigCgt)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            caught = next(line.split()[1] for line in f if line.startswith("SigCgt:"))
    except (OSError, StopIteration):
        return False
    return bool(int(caught, 16) & (1 << (signal.SIGTERM - 1)))


def selection_owner(display, selection):
    """The window that owns an X selection, 0 for none (or no display)."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        return 0
    try:
        return xlib.XGetSelectionOwner(connection, xlib.XInternAtom(connection, selection.encode(), 0))
    finally:
        xlib.XCloseDisplay(connection)


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb  # rgb: bytes, 3 per pixel

    @staticmethod
    def from_xwd(raw):
        header = struct.unpack(">25I", raw[:100])
        header_size, width, height = header[0], header[4], header[5]
        byte_order, bpp, bytes_per_line, ncolors = header[7], header[11], header[12], header[19]
        if bpp not in (24, 32):
            raise RuntimeError("unexpected screenshot depth %d" % bpp)
        step = bpp // 8
        data = raw[header_size + ncolors * 12:]
        rgb = bytearray(width * height * 3)
        for y in range(height):
            row = data[y * bytes_per_line:y * bytes_per_line + width * step]
            out = slice(y * width * 3, (y + 1) * width * 3)
            if byte_order == 0:  # LSBFirst: B G R [X]
                r, g, b = row[2::step], row[1::step], row[0::step]
            else:  # [X] R G B
                off = step - 3
                r, g, b = row[off::step], row[off + 1::step], row[off + 2::step]
            rgb[out.start + 0:out.stop:3] = r
            rgb[out.start + 1:out.stop:3] = g
            rgb[out.start + 2:out.stop:3] = b
        return Image(width, height, bytes(rgb))

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, w, h):
        rows = [self.rgb[((y + r) * self.width + x) * 3:((y + r) * self.width + x + w) * 3] for r in range(h)]
        return Image(w, h, b"".join(rows))

    def save_png(self, path):
        lines = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3] for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(lines, 6)) + chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


class Failure(Exception):
    """A check of a test that did not hold."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(condition, seconds, what, step=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(step)
    raise TimeoutError("gave up waiting for %s after %ss" % (what, seconds))
