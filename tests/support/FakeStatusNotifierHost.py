#!/usr/bin/python3
"""A small StatusNotifier watcher and host on the session bus, for tray tests.

It owns org.kde.StatusNotifierWatcher, says a host is registered, and reads every
item that registers: its tooltip and icon pixmaps, again whenever the item signals
NewToolTip or NewIcon. It prints one JSON line on stdout for each change:
  {"event": "ready"}
  {"event": "item", "service": ":1.5", "tooltip": "...", "icons": [[w, h, "<base64 ARGB32>"], ...]}
  {"event": "gone", "service": ":1.5"}
and reads commands on stdin, one a line: "activate SERVICE", "secondary SERVICE",
"quit". Every call to an item is asynchronous, so a test that blocks never stalls it.
"""
import base64
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
ITEM_PATH = "/StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"


def emit(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


# Listed with its properties: Qt reads IsStatusNotifierHostRegistered through an
# interface made from this introspection.
INTROSPECTION = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.items = {}  # service -> last state
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")
        for signal in ("NewToolTip", "NewIcon"):
            bus.add_signal_receiver(self.item_changed, signal, ITEM, sender_keyword="sender")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Qt passes its connection's unique name; others pass a well-known name or a path.
        if service.startswith("/"):
            service = sender
        self.items[service] = {}
        self.StatusNotifierItemRegistered(service)
        self.read(service)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    def values(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(sorted(self.items), signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.values()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.values()

    def read(self, service):
        proxy = self.bus.get_object(service, ITEM_PATH, introspect=False)
        proxy.GetAll(ITEM, dbus_interface=PROPERTIES,
                     reply_handler=lambda values: self.got(service, values),
                     error_handler=lambda error: None)

    def got(self, service, values):
        if service not in self.items:
            return
        tip = values.get("ToolTip")
        icons = [[int(w), int(h), base64.b64encode(bytes(data)).decode()]
                 for w, h, data in values.get("IconPixmap", [])]
        emit(event="item", service=service, tooltip=str(tip[2]) if tip else "", icons=icons,
             status=str(values.get("Status", "")))

    def item_changed(self, sender=None):
        if sender in self.items:
            self.read(sender)

    def owner_changed(self, name, old, new):
        if name in self.items and not new:
            del self.items[name]
            self.StatusNotifierItemUnregistered(name)
            emit(event="gone", service=name)

    def command(self, line):
        words = line.split()
        if not words:
            return
        if words[0] == "quit":
            loop.quit()
            return
        method = {"activate": "Activate", "secondary": "SecondaryActivate", "menu": "ContextMenu"}.get(words[0])
        if method and len(words) == 2:
            proxy = self.bus.get_object(words[1], ITEM_PATH, introspect=False)
            proxy.get_dbus_method(method, ITEM)(dbus.Int32(0), dbus.Int32(0),
                                                reply_handler=lambda: None, error_handler=lambda e: None)


def on_stdin(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    watcher.command(line)
    return True


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
watcher = Watcher(bus)
name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_stdin)
emit(event="ready")
loop.run()
