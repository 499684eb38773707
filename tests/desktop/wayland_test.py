#!/usr/bin/python3
"""The program as a Wayland client of a headless compositor (weston): both pages drawn (their
pictures go to BUILD_DIR/desktop-artifacts-wayland/wayland-*.png), the tray icon as a
StatusNotifierItem on a private session bus, and the stored place: a Wayland client cannot place
its window, so the size is kept and the stored position is left as it was. Without any tray it
says so once.

With --minimised and no tray the compositor minimises the window, and a second start brings it
back, as weston's scene graph shows; with a tray it starts hidden there, and the icon's
activation brings it up (pictures of the compositor's screen: wayland-back-*.png). The about box,
opened from the icon's menu, is the main window's child (xdg_toplevel.set_parent).

Usage (as root, through the lab):  scripts/lab.sh run -- tests/desktop/wayland_test.py BUILD_DIR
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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from x11_session import Failure, catches_sigterm, check, listening, wait_for  # noqa: E402

import dbus  # noqa: E402

ITEM = "org.kde.StatusNotifierItem"

HIVE = "\r\n".join([
    "REGEDIT4", "",
    "[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]",
    '"FormVersion"="0"',
    '"NormPos"="100,120,800,680"',
    "", ""])
# A view of the scene graph: its role, client, title and place on the screen.
VIEW = re.compile(r"View \d+ \(role xdg_toplevel, PID (\d+), .*?top-level window '([^']*)'.*?\n"
                  r"\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)")
# A client's request to an xdg top-level: its title, its parent, or a new one under that id.
TOPLEVEL_REQUEST = re.compile(r"client (0x[0-9a-f]+) rq (?:xdg_toplevel@(\d+)\.(set_title|set_parent)\((.*)\)"
                              r"|xdg_surface@\d+\.get_toplevel\(new id xdg_toplevel@(\d+)\))")
MENU = "com.canonical.dbusmenu"
NO_TRAY = "no system tray (XEmbed) and no StatusNotifierItem watcher found"


class Wayland:
    def __init__(self, build_dir):
        self.build_dir = build_dir
        self.artifacts = os.path.join(build_dir, "desktop-artifacts-wayland")
        os.makedirs(self.artifacts, exist_ok=True)
        self.home = tempfile.mkdtemp(prefix="nk-wayland-")
        os.chmod(self.home, 0o700)
        self.procs = []

    def start(self, name, argv, env):
        log = open(os.path.join(self.artifacts, "wayland-%s.log" % name), "wb")
        proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, env=env, stdin=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def log(self, name):
        with open(os.path.join(self.artifacts, "wayland-%s.log" % name), errors="replace") as f:
            return f.read()

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "DISPLAY", "WAYLAND", "DBUS"))}
        env.update(XDG_RUNTIME_DIR=self.home, WAYLAND_DISPLAY="nk-wayland", QT_QPA_PLATFORM="wayland",
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        if "ASAN_OPTIONS" in env:
            # Mesa's EGL keeps a block to the exit through a library the leak check cannot name
            # on a short stack; the full one names Mesa, which the suppressions match.
            env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        env.update(extra)
        return env

    def program(self, name, *args, **env):
        return self.start(name, [os.path.join(self.build_dir, "netkestrel"), *args], self.env(**env))

    def running(self, program, name):
        """Waits until the program takes SIGTERM as the session's end, which it does once its
        window is built, just before the window shows and the main loop runs."""
        def ready():
            check(program.poll() is None, "%s ended at its start: %s" % (name, self.log(name)))
            return catches_sigterm(program.pid)
        wait_for(ready, 30, "%s to take SIGTERM as the session's end" % name)

    def ended_cleanly(self, program):
        try:
            code = program.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("SIGTERM did not end the program within 10 s")
        check(code == 0, "SIGTERM did not end the program cleanly: exit %d" % code)

    def windows(self, program):
        """The program's top-level windows that the compositor shows: title and corners. A
        minimised one is in none of the scene graph's layers."""
        scene = subprocess.run(["weston-debug", "scene-graph"], env=self.env(), capture_output=True, text=True,
                               timeout=20).stdout
        return [(m.group(2), tuple(map(int, m.group(3, 4, 5, 6)))) for m in VIEW.finditer(scene)
                if int(m.group(1)) == program.pid]

    def main_window(self, program):
        return [corners for title, corners in self.windows(program) if title == "Netkestrel"]

    def minimise_asked(self):
        """How often a client asked the compositor to minimise a window, from the protocol log."""
        with open(os.path.join(self.artifacts, "wayland-protocol.log"), errors="replace") as f:
            return f.read().count(".set_minimized(")

    def parent_of(self, title):
        """The title of the top-level that the last top-level called `title` was made the child of,
        as the protocol log shows them."""
        titles, parents, last = {}, {}, None
        with open(os.path.join(self.artifacts, "wayland-protocol.log"), errors="replace") as f:
            for m in TOPLEVEL_REQUEST.finditer(f.read()):
                client, window, request, argument, created = m.groups()
                if created:  # an id used again: a new window
                    titles.pop((client, created), None)
                    parents.pop((client, created), None)
                elif request == "set_title":
                    titles[(client, window)] = argument[1:-1]
                    last = (client, window) if argument[1:-1] == title else last
                else:
                    parents[(client, window)] = argument
        parent = parents.get(last, "nil")
        return None if not last or parent == "nil" else titles.get((last[0], parent.split("@")[1]))

    def screen(self, name):
        """A picture of the compositor's screen into the artifacts."""
        folder = os.path.join(self.home, "screen-" + name)
        os.makedirs(folder)
        subprocess.run(["weston-screenshooter"], env=self.env(), cwd=folder, timeout=20, check=True)
        shot = [f for f in os.listdir(folder) if f.endswith(".png")]
        check(len(shot) == 1, "weston-screenshooter wrote %s" % shot)
        path = os.path.join(self.artifacts, "wayland-back-%s.png" % name)
        shutil.copy(os.path.join(folder, shot[0]), path)
        print("screen:", path)

    def items(self):
        with open(os.path.join(self.home, "record.jsonl")) as f:  # only whole lines
            return [r for r in map(json.loads, (line for line in f if line.endswith("\n"))) if r["kind"] == "item"]

    def back_from_minimised(self, address):
        with open(os.path.join(self.home, "config", "netkestrel-registry.reg"), "w") as f:
            f.write(HIVE)
        # --minimised without a tray: the compositor minimises the window, and weston, without a
        # task list, gives it back to no one but the program.
        # Not even the session bus's usual place in the runtime folder, where the watcher is.
        no_bus = "unix:path=" + os.path.join(self.home, "no-bus")
        asked = self.minimise_asked()
        program = self.program("minimised", "--minimised", DBUS_SESSION_BUS_ADDRESS=no_bus)
        self.running(program, "minimised")
        wait_for(lambda: self.minimise_asked() > asked, 30, "the program to ask the compositor to minimise")
        wait_for(lambda: not self.main_window(program), 10, "weston to take the minimised window away")
        # A second start ends at once, and the window is back.
        second = self.program("second-start", DBUS_SESSION_BUS_ADDRESS=no_bus)
        code = second.wait(30)
        check(code == 0, "the second start ended with %d: %s" % (code, self.log("second-start")))
        back = wait_for(lambda: self.main_window(program), 20, "a second start to bring the window back")
        print("window back after a second start:", back)
        self.screen("second-start")
        program.send_signal(signal.SIGTERM)
        self.ended_cleanly(program)

        # --minimised with a tray: the window waits hidden in the tray, out of the scene, until the
        # icon's activation (a click on it) brings it up.
        bus = dbus.bus.BusConnection(address)
        registered = len(self.items())
        program = self.program("in-tray", "--minimised", DBUS_SESSION_BUS_ADDRESS=address)
        wait_for(lambda: len(self.items()) > registered, 20, "the StatusNotifierItem of --minimised")
        item = self.items()[-1]
        obj = bus.get_object(item["service"], item["path"])
        self.running(program, "in-tray")
        check(not self.main_window(program), "--minimised showed the window: %s" % self.windows(program))
        obj.Activate(dbus.Int32(0), dbus.Int32(0), dbus_interface=ITEM)
        back = wait_for(lambda: self.main_window(program), 20, "the icon to bring up the window from the tray")
        print("window up after the icon's activation:", back)
        self.screen("tray")

        # A dialog is the main window's child, which a compositor may centre on it (weston does not).
        menu = bus.get_object(obj.bus_name, obj.Get(ITEM, "Menu", dbus_interface="org.freedesktop.DBus.Properties"))
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
        ids = {str(c[1].get("label", "")): int(c[0]) for c in layout[2]}
        menu.Event(dbus.Int32(ids["About"]), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface=MENU)
        wait_for(lambda: "About" in dict(self.windows(program)), 20, "the about box")
        check(self.parent_of("About") == "Netkestrel", "the about box is the child of %r, not of the main window"
              % self.parent_of("About"))
        program.send_signal(signal.SIGTERM)
        self.ended_cleanly(program)

    def norm_pos(self):
        with open(os.path.join(self.home, "config", "netkestrel-registry.reg"), encoding="utf-8") as f:
            return [line.split("=", 1)[1].strip('"') for line in f.read().splitlines()
                    if line.startswith('"NormPos"=')]

    def run(self):
        os.makedirs(os.path.join(self.home, "config"), mode=0o700)
        # Drawn by pixman, so that its screen can be pictured; --debug opens its scene graph and
        # protocol log to the test.
        self.start("weston", ["weston", "--backend=headless-backend.so", "--socket=nk-wayland", "--idle-time=0",
                              "--width=1280", "--height=1024", "--use-pixman", "--debug"], self.env())
        wait_for(lambda: listening(os.path.join(self.home, "nk-wayland")), 15, "the compositor")
        self.start("protocol", ["weston-debug", "proto"], self.env())

        # Both pages, drawn by the Wayland platform.
        shots = os.path.join(self.home, "shots")
        code = self.program("screenshot", "--screenshot", shots).wait(60)
        check(code == 0, "--screenshot under Wayland ended with %d: %s" % (code, self.log("screenshot")))
        for page in ("page-ip-test.png", "page-preferences.png"):
            path = os.path.join(shots, page)
            check(os.path.getsize(path) > 2000, "%s is missing or empty" % page)
            shutil.copy(path, os.path.join(self.artifacts, "wayland-" + page))

        # First run: the designed place is what is stored, not the compositor's.
        program = self.program("first-run")
        self.running(program, "first-run")
        program.send_signal(signal.SIGTERM)
        self.ended_cleanly(program)
        check(self.norm_pos() == ["409,135,1079,670"], "first run under Wayland stored %s" % self.norm_pos())

        # No tray at all: said once, and the program carries on until the session ends it.
        with open(os.path.join(self.home, "config", "netkestrel-registry.reg"), "w") as f:
            f.write(HIVE)
        program = self.program("no-tray")
        self.running(program, "no-tray")
        wait_for(lambda: NO_TRAY in self.log("no-tray"), 30, "the program to say it found no tray")
        time.sleep(3)  # it carries on, and says it only once
        check(program.poll() is None, "the program ended without a tray: %s" % self.log("no-tray"))
        program.send_signal(signal.SIGTERM)
        self.ended_cleanly(program)
        check(self.log("no-tray").count(NO_TRAY) == 1, "no tray should be said once: %r" % self.log("no-tray"))
        stored = self.norm_pos()
        print("NormPos after a run under Wayland:", stored)
        check(stored == ["100,120,800,680"], "the stored place changed under Wayland: %s" % stored)

        # A watcher on the session bus: the icon registers from the Wayland client too.
        record = os.path.join(self.home, "record.jsonl")
        address = "unix:path=" + os.path.join(self.home, "bus")
        self.start("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--address=" + address], self.env())
        wait_for(lambda: listening(os.path.join(self.home, "bus")), 10, "the session bus")
        self.start("services", ["/usr/bin/python3", os.path.join(HERE, "desktop_services.py"), address, record],
                   self.env())
        wait_for(lambda: os.path.exists(record), 10, "the watcher")
        program = self.program("sni", DBUS_SESSION_BUS_ADDRESS=address)
        wait_for(lambda: '"kind": "item"' in open(record).read(), 20, "the StatusNotifierItem under Wayland")
        check(NO_TRAY not in self.log("sni"), "a watcher was there, yet the program found no tray")
        # The icon registers while the window is still being built, before SIGTERM is taken.
        self.running(program, "sni")
        program.send_signal(signal.SIGTERM)
        self.ended_cleanly(program)

        self.back_from_minimised(address)

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(5)
        shutil.rmtree(self.home, ignore_errors=True)


def main():
    if os.geteuid() != 0 or "NK_LAB_ID" not in os.environ:
        print("skipped: the Wayland test runs as root inside the network lab (scripts/lab.sh run)")
        return 77
    for tool in ("weston", "dbus-daemon"):
        if not shutil.which(tool):
            print("skipped: %s is not installed (scripts/install-deps.sh installs it)" % tool)
            return 77
    test = Wayland(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("NK_BUILD_DIR", "build"))
    try:
        test.run()
        print("wayland: 1 passed, 0 failed")
        return 0
    except (Failure, TimeoutError, OSError) as e:
        print("FAILED:", e)
        print("wayland: 0 passed, 1 failed")
        return 1
    finally:
        test.close()
        print("logs and pictures:", test.artifacts)


if __name__ == "__main__":
    sys.exit(main())
