#!/usr/bin/python3
"""NetworkManager as the program meets it on the system bus, played on a private bus: one device,
its activation and its polkit answer. Every call but the question of
permissions is appended to the record file as one line ("Disconnect lan0",
"ActivateConnection / lan0 /"); the line "ready" follows taking the name.

Usage: network_manager_fake.py BUS_ADDRESS RECORD_FILE MODE_FILE
The mode file, read at every call so a test can switch it, holds the device's interface name and
a mode: up (activation comes up with a DHCPv4 lease), fail (it fails), slow (it never ends),
no-lease (up without DHCPv4), disconnected (the device is not active), deny (polkit says no to
every action, and GetPermissions says so), garbled (the device comes as a text), garbled-state
(every property as a text), mute (an activation is taken and never answered). Its connectivity
check finds a sign-in page in mode portal, a limited way out in mode limited, and the full
internet otherwise; CheckConnectivity is recorded. In mode no-check it was built without a check
(not available, no address: Debian's default), in mode check-off its check is switched off; both
still report the full internet.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NM = "org.freedesktop.NetworkManager"
ROOT = "/org/freedesktop/NetworkManager"
DEVICE = ROOT + "/Devices/7"
ACTIVE = ROOT + "/ActiveConnection/3"
DEVICE_IFACE = NM + ".Device"
ACTIVE_IFACE = NM + ".Connection.Active"
PROPS = "org.freedesktop.DBus.Properties"


class PermissionDenied(dbus.DBusException):
    _dbus_error_name = NM + ".PermissionDenied"


class UnknownDevice(dbus.DBusException):
    _dbus_error_name = NM + ".UnknownDevice"


class NotActive(dbus.DBusException):
    _dbus_error_name = NM + ".Device.NotActive"


class UnknownObject(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.UnknownObject"


class Fake:
    def __init__(self, record_path, mode_path):
        self.record_path, self.mode_path = record_path, mode_path
        self.state_reads = 0
        self.active = False

    def setting(self, i):
        with open(self.mode_path) as f:
            return f.read().split()[i]

    @property
    def interface(self):
        return self.setting(0)

    @property
    def mode(self):
        return self.setting(1)

    def record(self, line):
        with open(self.record_path, "a") as f:
            f.write(line + "\n")

    @property
    def connectivity(self):
        return {"portal": 2, "limited": 3}.get(self.mode, 4)

    def act(self, line):
        self.record(line)
        if self.mode == "deny":
            raise PermissionDenied("Not authorized to control networking.")


class Manager(dbus.service.Object):
    def __init__(self, bus, fake):
        super().__init__(bus, ROOT)
        self.fake = fake

    # No fixed out_signature: a garbled answer goes out as what it is.
    @dbus.service.method(NM, in_signature="s")
    def GetDeviceByIpIface(self, name):
        self.fake.record("GetDeviceByIpIface " + name)
        if name != self.fake.interface:
            raise UnknownDevice("No device found for the requested iface.")
        return dbus.String(DEVICE) if self.fake.mode == "garbled" else dbus.ObjectPath(DEVICE)

    # A question, not an action: left out of the record.
    @dbus.service.method(NM, in_signature="", out_signature="a{ss}")
    def GetPermissions(self):
        answer = "no" if self.fake.mode == "deny" else "yes"
        return {NM + ".network-control": answer, NM + ".enable-disable-network": "yes"}

    @dbus.service.method(NM, in_signature="")
    def CheckConnectivity(self):
        self.fake.record("CheckConnectivity")
        if self.fake.mode == "garbled-state":
            return dbus.String("4")
        return dbus.UInt32(self.fake.connectivity)

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if self.fake.mode == "garbled-state":
            return dbus.String("4", variant_level=1)
        values = {
            "Connectivity": dbus.UInt32(self.fake.connectivity, variant_level=1),
            "ConnectivityCheckAvailable": dbus.Boolean(self.fake.mode != "no-check", variant_level=1),
            "ConnectivityCheckEnabled": dbus.Boolean(self.fake.mode != "check-off", variant_level=1),
            "ConnectivityCheckUri": dbus.String("" if self.fake.mode == "no-check" else "http://check.lab/nm",
                                                variant_level=1),
        }
        if interface != NM or name not in values:
            raise UnknownObject("No such property here.")
        return values[name]

    @dbus.service.method(NM, in_signature="ooo", out_signature="o", async_callbacks=("reply", "error"))
    def ActivateConnection(self, connection, device, specific, reply, error):
        name = self.fake.interface if device == DEVICE else str(device)
        try:
            self.fake.act("ActivateConnection %s %s %s" % (connection, name, specific))
        except dbus.DBusException as refused:
            return error(refused)
        if self.fake.mode == "mute":
            return  # takes the call and never answers
        self.fake.active, self.fake.state_reads = True, 0
        reply(dbus.ObjectPath(ACTIVE))


class Exported(dbus.service.Object):
    """An object of the device or the active connection, with the properties the program reads."""

    def __init__(self, bus, fake, path):
        super().__init__(bus, path)
        self.fake, self.path = fake, path

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        fake = self.fake
        if fake.mode == "garbled-state":
            return dbus.String("2", variant_level=1)
        if (interface, name) == (ACTIVE_IFACE, "State") and self.path == ACTIVE and fake.active:
            fake.state_reads += 1
            if fake.mode == "fail" and fake.state_reads > 2:
                raise UnknownObject("The activation failed and its object is gone.")
            up = fake.mode in ("up", "no-lease") and fake.state_reads > 2
            return dbus.UInt32(2 if up else 1, variant_level=1)
        if (interface, name) == (DEVICE_IFACE, "Dhcp4Config") and self.path == DEVICE:
            path = "/" if fake.mode == "no-lease" else ROOT + "/DHCP4Config/5"
            return dbus.ObjectPath(path, variant_level=1)
        raise UnknownObject("No such property here.")


class Device(Exported):
    def __init__(self, bus, fake):
        super().__init__(bus, fake, DEVICE)

    @dbus.service.method(DEVICE_IFACE)
    def Disconnect(self):
        self.fake.act("Disconnect " + self.fake.interface)
        if self.fake.mode == "disconnected":
            raise NotActive("This device is not active")


def main():
    address, record_path, mode_path = sys.argv[1:4]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    fake = Fake(record_path, mode_path)
    objects = [Manager(bus, fake), Device(bus, fake), Exported(bus, fake, ACTIVE)]
    name = dbus.service.BusName(NM, bus)
    fake.record("ready")
    GLib.MainLoop().run()
    del name, objects


if __name__ == "__main__":
    main()
