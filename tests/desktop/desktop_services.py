#!/usr/bin/python3
"""What a desktop offers a tray program over D-Bus, played on a private session bus: a
StatusNotifierWatcher with a host registered, and a notification server. Everything it is told
is appended as JSON lines to the record file; org.nktest.Control lets the test click a
notification.

Usage: desktop_services.py BUS_ADDRESS RECORD_FILE [--no-notifications]
With --no-notifications a real notification daemon serves the notifications.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"
PROPS = "org.freedesktop.DBus.Properties"


WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
</interface></node>"""


class Recorder:
    def __init__(self, path):
        self.path = path

    def __call__(self, **entry):
        with open(self.path, "a") as f:
            f.write(json.dumps(entry) + "\n")


class Watcher(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items, self.record = [], record

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item may give its bus name or only its object path.
        name = service if service.startswith(":") or "." in service and not service.startswith("/") else sender
        path = service if service.startswith("/") else "/StatusNotifierItem"
        self.items.append(name + path)
        self.record(kind="item", service=str(name), path=str(path))
        self.StatusNotifierItemRegistered(name + path)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def properties(self):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True), "ProtocolVersion": dbus.Int32(0)}

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    # Qt reads the properties through an interface built from this description, so it must
    # name them (dbus-python's own description lists only methods and signals).
    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
    def Introspect(self):
        return WATCHER_XML

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()


# The wire type of each hint the daemon knows, as the desktop's notification servers read them.
HINT_TYPES = {"urgency": dbus.Byte, "desktop-entry": dbus.String, "category": dbus.String,
              "transient": dbus.Boolean, "resident": dbus.Boolean}


class Notifications(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record, self.last = record, 0

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        # A strict daemon refuses a hint of the wrong type rather than falling back to its default.
        for name, kind in HINT_TYPES.items():
            if name in hints and type(hints[name]) is not kind:
                self.record(kind="refused", hint=name, type=type(hints[name]).__name__)
                raise dbus.exceptions.DBusException("hint %s is a %s, not a %s" % (
                    name, type(hints[name]).__name__, kind.__name__), name="org.freedesktop.DBus.Error.InvalidArgs")
        self.last += 1
        self.record(kind="notification", id=self.last, app=str(app), icon=str(icon), summary=str(summary),
                    body=str(body), actions=[str(a) for a in actions], urgency=int(hints.get("urgency", -1)),
                    timeout=int(timeout))
        return dbus.UInt32(self.last)

    @dbus.service.method(NOTIFICATIONS, in_signature="u")
    def CloseNotification(self, id):
        self.NotificationClosed(id, 3)

    @dbus.service.method(NOTIFICATIONS, out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"]

    @dbus.service.method(NOTIFICATIONS, out_signature="ssss")
    def GetServerInformation(self):
        return ("nktest", "netkestrel", "1", "1.2")

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, id, action):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, id, reason):
        pass

    @dbus.service.method("org.nktest.Control", in_signature="us")
    def Invoke(self, id, action):
        self.ActionInvoked(id, action)


def main():
    address, record_path = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    record = Recorder(record_path)
    served = sys.argv[3:] != ["--no-notifications"]
    keep = [Watcher(bus, record)] + ([Notifications(bus, record)] if served else [])
    names = [dbus.service.BusName(n, bus) for n in
             [WATCHER, "org.kde.StatusNotifierHost-nktest"] + ([NOTIFICATIONS] if served else [])]
    record(kind="ready")
    GLib.MainLoop().run()
    del keep, names


if __name__ == "__main__":
    main()
