# A stand-in org.kde.StatusNotifierWatcher on the session bus, as KDE Plasma and GNOME's tray
# extensions run: it says a host is there, records each item that registers and reads it as a host
# would, one JSON line each on standard output: {"registered": service}, then {"item": {...}} with
# its Title, ToolTip, IconName, the sizes of its IconPixmap, Status and the labels of its menu
# (com.canonical.dbusmenu). Commands on standard input, one a line: "activate" calls the item's
# Activate; "click LABEL" sends the menu item with that label a "clicked" event.
import json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
W = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"
items = []  # (bus name, object path)
menus = {}  # label -> (bus name, menu path, id)


def say(record):
    print(json.dumps(record), flush=True)


def labels(layout, owner, path, out):
    ident, props, children = layout
    if "label" in props:
        label = str(props["label"])
        out.append(label)
        menus[label.replace("&", "")] = (owner, path, int(ident))
    for child in children:
        labels(child, owner, path, out)


def read(owner, path):
    obj = bus.get_object(owner, path)
    p = obj.GetAll(ITEM, dbus_interface=PROPS)
    tip = p.get("ToolTip", ("", [], "", ""))
    menu_path = p.get("Menu", "/")
    menu = []
    if menu_path != "/":
        _, layout = bus.get_object(owner, menu_path).GetLayout(0, -1, dbus.Array([], signature="s"),
                                                                dbus_interface=MENU)
        labels(layout, owner, menu_path, menu)
    say({"item": {"service": owner, "path": path, "Title": str(p.get("Title", "")),
                  "ToolTip": {"title": str(tip[2]), "text": str(tip[3])}, "IconName": str(p.get("IconName", "")),
                  "IconPixmap": [[int(w), int(h)] for (w, h, _) in p.get("IconPixmap", [])],
                  "Status": str(p.get("Status", "")), "Menu": menu}})
    return False


class Watcher(dbus.service.Object):
    @dbus.service.method(W, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Either a bus name (the item at /StatusNotifierItem) or an object path of the sender.
        owner, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        items.append((owner, path))
        say({"registered": str(service)})
        GLib.idle_add(read, owner, path)  # after the answer: the item may be waiting for it
        self.StatusNotifierItemRegistered(owner + path)

    @dbus.service.method(W, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(W, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    # Qt reads the properties through an interface built from the introspection, so they must be
    # listed there.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s", path_keyword="object_path",
                         connection_keyword="connection")
    def Introspect(self, object_path, connection):
        xml = dbus.service.Object.Introspect(self, object_path, connection)
        props = ('<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
                 '<property name="ProtocolVersion" type="i" access="read"/>'
                 '<property name="RegisteredStatusNotifierItems" type="as" access="read"/>')
        return xml.replace('<interface name="%s">' % W, '<interface name="%s">%s' % (W, props))

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"IsStatusNotifierHostRegistered": True, "ProtocolVersion": dbus.Int32(0),
                "RegisteredStatusNotifierItems": dbus.Array([o + p for o, p in items], signature="s")}


def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        GLib.MainLoop().quit()
        return False
    words = line.split(maxsplit=1)
    if words and words[0] == "activate" and items:
        owner, path = items[-1]
        bus.get_object(owner, path).Activate(0, 0, dbus_interface=ITEM)
    elif words and words[0] == "click":
        owner, path, ident = menus[words[1].strip()]
        bus.get_object(owner, path).Event(ident, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
                                          dbus_interface=MENU)
    return True


Watcher(bus, "/StatusNotifierWatcher")
name = dbus.service.BusName(W, bus, do_not_queue=True)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
say({"ready": True})
GLib.MainLoop().run()
