#!/usr/bin/python3
"""The tray icon as today's desktops show it: a StatusNotifierItem registered with a watcher on
the session bus, its menu through com.canonical.dbusmenu, and balloons as freedesktop
notifications. The bus, the watcher with its host and the notification server are the test's
own (a private dbus-daemon); the program runs on a virtual X display without an XEmbed tray,
inside the network lab, since its failing pass pings.

The notifications go to the test's own strict server, or with `dunst` to Debian's dunst; dunst's
per-urgency format makes the urgency it understood readable from its history.

Usage (as root, through the lab):  scripts/lab.sh run -- tests/desktop/sni_test.py BUILD_DIR [dunst]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from x11_session import Failure, Image, check, listening, X11Session, wait_for  # noqa: E402

import dbus  # noqa: E402

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"

HIVE = "\r\n".join([
    "REGEDIT4", "",
    "[HKEY_CURRENT_USER\\Software\\netkestrel\\TfrmMain]",
    '"FormVersion"="0"',
    '"chkPopulateAtStart_Checked"="True"',
    '"chkStartMinimised_Checked"="True"',
    '"chkToTray_Checked"="True"',
    '"chkTestAfterPop_Checked"="True"',
    '"edTarget_Text"="%s"',
    '"spinTimeOut_Value"="1000"',
    '"chkWarnOnManual_Checked"="True"',
    '"chkTellRecovery_Checked"="True"',
    "", ""])


# The lamps' lit colours as the images draw them, and how near a pixel must come to count.
LAMPS = {"red": (255, 0, 0), "amber": (255, 176, 0), "green": (0, 224, 0)}


def lit_lamp(pixmaps):
    """Which lamp of the traffic light is lit in the largest of the item's ARGB32 pixmaps."""
    width, height, data = max(pixmaps, key=lambda p: p[0] * p[1])
    data = bytes(bytearray(data))
    counts = dict.fromkeys(LAMPS, 0)
    for i in range(0, min(len(data), width * height * 4), 4):
        a, rgb = data[i], data[i + 1:i + 4]
        for name, colour in LAMPS.items():
            if a > 128 and all(abs(c - l) < 40 for c, l in zip(rgb, colour)):
                counts[name] += 1
    best = max(counts, key=counts.get)
    return best if counts[best] else None


def icon_picture(pixmaps, scale=4):
    """The largest ARGB32 pixmap over white, each pixel a square of scale x scale, for a picture."""
    width, height, data = max(pixmaps, key=lambda p: p[0] * p[1])
    data = bytes(bytearray(data))
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            a, r, g, b = data[(y * width + x) * 4:(y * width + x) * 4 + 4]
            row += bytes((c * a + 255 * (255 - a)) // 255 for c in (r, g, b)) * scale
        rows += [bytes(row)] * scale
    return Image(width * scale, height * scale, b"".join(rows))


NOTIFICATIONS = ("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
DUNST = "org.dunstproject.cmd0"
DUNSTRC = "".join("[urgency_%s]\nformat = \"%s\"\n" % (u, u) for u in ("low", "normal", "critical"))
URGENCY = {"low": 0, "normal": 1, "critical": 2}


class FakeDaemon:
    """The test's own notification server: it records each notification and refuses wrong types."""

    def __init__(self, desktop):
        self.desktop = desktop

    def start(self):
        pass

    def shown(self):
        refused = self.desktop.records("refused")
        check(not refused, "the notification server refused %s" % refused)
        return len(self.desktop.records("notification"))

    def click_latest(self):
        note = self.desktop.records("notification")[-1]
        control = self.desktop.bus.get_object(*NOTIFICATIONS)
        control.Invoke(dbus.UInt32(note["id"]), "default", dbus_interface="org.nktest.Control")

    def note(self, index):
        return self.desktop.records("notification")[index]


class Dunst:
    """Debian's notification daemon on the test's bus and display."""

    def __init__(self, desktop):
        self.desktop = desktop

    def start(self):
        config = os.path.join(self.desktop.home, "dunst-config")
        os.makedirs(os.path.join(config, "dunst"))
        with open(os.path.join(config, "dunst", "dunstrc"), "w") as f:
            f.write(DUNSTRC)
        self.desktop.x.start("dunst", ["dunst"], env=self.desktop.x.env(
            XDG_CONFIG_HOME=config, DBUS_SESSION_BUS_ADDRESS=self.desktop.address))
        wait_for(lambda: self.desktop.bus.name_has_owner(NOTIFICATIONS[0]), 10, "dunst on the bus")
        self.daemon = self.desktop.bus.get_object(*NOTIFICATIONS)

    def lengths(self):
        props = self.daemon.GetAll(DUNST, dbus_interface="org.freedesktop.DBus.Properties")
        return int(props["displayedLength"]) + int(props["waitingLength"]), int(props["historyLength"])

    def shown(self):
        return sum(self.lengths())

    def click_latest(self):
        # dunst's context action: the default action of the notification shown first.
        self.daemon.NotificationAction(dbus.UInt32(0), dbus_interface=DUNST)

    def note(self, index):
        # Only closed notifications reach the history, where they can be read.
        self.daemon.NotificationCloseAll(dbus_interface=DUNST)
        wait_for(lambda: self.lengths()[1] > index, 10, "dunst's history of the notifications")
        notes = sorted(self.daemon.NotificationListHistory(dbus_interface=DUNST), key=lambda n: int(n["id"]))
        n = notes[index]
        return {"id": int(n["id"]), "app": str(n["appname"]), "summary": str(n["summary"]), "body": str(n["body"]),
                "actions": [str(n["default_action_name"])], "urgency": URGENCY.get(str(n["message"]), -1)}


class Desktop:
    def __init__(self, build_dir, daemon):
        self.build_dir = build_dir
        self.daemon = daemon(self)
        self.artifacts = os.path.join(build_dir, "desktop-artifacts" + ("-dunst" if daemon is Dunst else ""))
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.home = tempfile.mkdtemp(prefix="nk-sni-")
        self.x = X11Session(self.artifacts)
        self.program = None
        self.record = os.path.join(self.home, "record.jsonl")

    def records(self, kind):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:  # only whole lines: the services may be writing the next
            return [r for r in map(json.loads, (line for line in f if line.endswith("\n"))) if r["kind"] == kind]

    def start_bus(self):
        self.address = "unix:path=" + os.path.join(self.home, "bus")
        self.x.start("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--address=" + self.address])
        wait_for(lambda: listening(os.path.join(self.home, "bus")), 10, "the session bus")
        self.x.start("services", ["/usr/bin/python3", os.path.join(HERE, "desktop_services.py"), self.address,
                                  self.record] + ([] if isinstance(self.daemon, FakeDaemon) else ["--no-notifications"]))
        wait_for(lambda: self.records("ready"), 10, "the watcher and notification server")
        self.bus = dbus.bus.BusConnection(self.address)

    def item(self):
        items = self.records("item")
        check(len(items) == 1, "expected one registered StatusNotifierItem, got %s" % items)
        return self.bus.get_object(items[0]["service"], items[0]["path"])

    def prop(self, obj, name):
        return obj.Get(ITEM, name, dbus_interface="org.freedesktop.DBus.Properties")

    def menu_items(self, obj):
        menu = self.bus.get_object(obj.bus_name, self.prop(obj, "Menu"))
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
        return menu, {str(child[1].get("label", "")): int(child[0]) for child in layout[2]
                      if child[1].get("type", "") != "separator"}

    def menu_labels(self, obj):
        return list(self.menu_items(obj)[1])

    def click_menu(self, obj, label):
        menu, items = self.menu_items(obj)
        menu.Event(dbus.Int32(items[label]), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface=MENU)

    def status_and_lamp(self, obj):
        return str(self.prop(obj, "Status")), lit_lamp(self.prop(obj, "IconPixmap"))

    def answer_everywhere(self):
        """The hosts that stayed silent answer from now on: the next test pass is good."""
        self.x.run(["ip", "-n", os.environ["NK_LAB_GW_NS"], "addr", "add", os.environ["NK_LAB_DROPPED"] + "/32",
                    "dev", "lo"])
        self.x.run(["ip", "-n", os.environ["NK_LAB_SRV_NS"], "addr", "add", os.environ["NK_LAB_DNS2"] + "/24",
                    "dev", "srv0"])
        # The lab computer's neighbour table still holds the failed look-up of the new address.
        for host in (os.environ["NK_LAB_DROPPED"], os.environ["NK_LAB_DNS2"]):
            wait_for(lambda: self.x.run(["ping", "-n", "-c1", "-W1", host], check=False).returncode == 0, 20,
                     "%s to answer pings in the lab" % host)

    def visible_window(self):
        wins = self.x.find_windows("--onlyvisible", "--pid", str(self.program.pid), "--name", "^Netkestrel$")
        return [w for w in wins if self.x.geometry(w)[2] > 200]

    def run(self):
        config = os.path.join(self.home, "config")
        os.makedirs(config, mode=0o700)
        with open(os.path.join(config, "netkestrel-registry.reg"), "w") as f:
            f.write(HIVE % os.environ["NK_LAB_DROPPED"])
        self.start_bus()
        self.x.open()
        self.daemon.start()
        env = self.x.env(XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=config, QT_QPA_PLATFORM="xcb",
                         DBUS_SESSION_BUS_ADDRESS=self.address)
        self.program = self.x.start("netkestrel", [os.path.join(self.build_dir, "netkestrel")], env=env)
        wait_for(lambda: self.records("item"), 20, "the program's StatusNotifierItem")
        obj = self.item()
        print("item:", self.records("item")[0])

        # Populate at start with a test after it; the target does not answer: a warning. Minimise at
        # Start hid the window into the tray; a click on the notification restores it.
        wait_for(lambda: self.daemon.shown() >= 1, 60, "the warning's notification")
        wait_for(lambda: not self.visible_window(), 20, "the window to hide into the tray")
        self.daemon.click_latest()
        wait_for(self.visible_window, 10, "a click on the notification to restore the window")
        note = self.daemon.note(0)
        print("notification:", {k: note[k] for k in ("summary", "body", "urgency", "actions")})
        check(note["summary"] == "Netkestrel - Alert", "summary %r" % note["summary"])
        check(note["body"].startswith("The following hosts have failed\r\n"), "body %r" % note["body"])
        check(os.environ["NK_LAB_DROPPED"] in note["body"], "the failed target is not named: %r" % note["body"])
        check(note["urgency"] == 2, "urgency %r, expected critical (2)" % note["urgency"])

        tooltip = self.prop(obj, "ToolTip")
        tip = str(tooltip[2]) + "\n" + str(tooltip[3])
        print("title %r, status %r, tool-tip %r" % (self.prop(obj, "Title"), self.prop(obj, "Status"), tip))
        check("The following hosts have failed" in tip, "tool-tip %r after the failing pass" % tip)
        # The icon stays the traffic light, red while the warning stands, and asks for no attention.
        check(self.status_and_lamp(obj) == ("Active", "red"), "status and lamp %r after the failing pass, "
              "expected the red lamp, Active" % (self.status_and_lamp(obj),))
        icon_picture(self.prop(obj, "IconPixmap")).save_png(os.path.join(self.artifacts, "icon-alert.png"))
        labels = self.menu_labels(obj)
        print("menu:", labels)
        check(labels == ["netkestrel", "_Test", "About", "Exit"], "menu %r" % labels)

        # The host's activation (a click on the icon) also runs the default item.
        self.x.xdotool("windowminimize", "--sync", self.visible_window()[0])
        wait_for(lambda: not self.visible_window(), 10, "the window to hide into the tray again")
        obj.Activate(dbus.Int32(0), dbus.Int32(0), dbus_interface=ITEM)
        wait_for(self.visible_window, 10, "the icon's activation to restore the window")
        self.x.screenshot("restored")

        # A good test from the icon's menu ends the warning: a normal notification, the green lamp.
        self.answer_everywhere()
        self.click_menu(obj, "_Test")
        wait_for(lambda: self.daemon.shown() >= 2, 60, "the recovery's notification")
        note = self.daemon.note(1)
        print("notification:", {k: note[k] for k in ("summary", "body", "urgency", "actions")})
        check((note["summary"], note["urgency"]) == ("Netkestrel - Recovered", 1),
              "summary and urgency %r, expected the recovery at normal (1)" % ((note["summary"], note["urgency"]),))
        check(self.status_and_lamp(obj) == ("Active", "green"), "status and lamp %r after the good pass, "
              "expected the green lamp, Active" % (self.status_and_lamp(obj),))
        icon_picture(self.prop(obj, "IconPixmap")).save_png(os.path.join(self.artifacts, "icon-recovered.png"))

    def close(self):
        self.x.close()
        shutil.rmtree(self.home, ignore_errors=True)


def main():
    if os.geteuid() != 0 or "NK_LAB_ID" not in os.environ:
        print("skipped: the desktop test runs as root inside the network lab (scripts/lab.sh run)")
        return 77
    daemon = Dunst if sys.argv[2:] == ["dunst"] else FakeDaemon
    for tool in ("Xvfb", "openbox", "dbus-daemon", "xdotool", "xwininfo", "xdpyinfo", "xprop") + (
            ("dunst",) if daemon is Dunst else ()):
        if not shutil.which(tool):
            print("skipped: %s is not installed (scripts/install-deps.sh installs it)" % tool)
            return 77
    test = Desktop(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("NK_BUILD_DIR", "build"), daemon)
    try:
        test.run()
        print("desktop: 1 passed, 0 failed")
        return 0
    except (Failure, TimeoutError, dbus.DBusException) as e:
        if test.x.display:
            test.x.screenshot("failure")
        for wid in test.x.find_windows("--pid", str(test.program.pid)) if test.program else []:
            print("window", wid, test.x.run(["xwininfo", "-id", str(wid)], check=False).stdout.split("Map State:")[-1].split("\n")[0],
                  test.x.run(["xprop", "-id", str(wid), "WM_STATE", "_NET_WM_STATE", "WM_NAME"], check=False).stdout.replace("\n", " | "))
        print("FAILED:", e)
        print("desktop: 0 passed, 1 failed")
        return 1
    finally:
        test.close()
        print("logs:", test.artifacts)


if __name__ == "__main__":
    sys.exit(main())
