# A desktop notification service that only records: one JSON line per notification.
import json, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

I = "org.freedesktop.Notifications"
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)


class Recorder(dbus.service.Object):
    n = 0

    @dbus.service.method(I, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, rid, icon, summary, body, actions, hints, timeout):
        # As a server does: a notification that replaces another keeps its ID.
        if rid == 0:
            Recorder.n += 1
            rid = Recorder.n
        print(json.dumps({"app": str(app), "icon": str(icon), "summary": str(summary), "body": str(body),
                          "id": int(rid), "actions": [str(a) for a in actions]}), flush=True)
        return rid

    @dbus.service.method(I, out_signature="as")
    def GetCapabilities(self):
        # Like most servers: bodies are read as markup, so the monitor must escape the board's.
        return ["body", "body-markup", "actions"]

    @dbus.service.method(I, in_signature="u")
    def CloseNotification(self, nid):
        pass

    @dbus.service.method(I, out_signature="ssss")
    def GetServerInformation(self):
        return ("recorder", "test", "1.0", "1.2")

    @dbus.service.signal(I, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    # For the tests: what a click on a notification (key "default") or on one of its actions sends.
    @dbus.service.method("org.sorvanta.Test", in_signature="us")
    def Invoke(self, nid, key):
        self.ActionInvoked(nid, key)


bus = dbus.SessionBus()
name = dbus.service.BusName(I, bus, do_not_queue=True)
Recorder(bus, "/org/freedesktop/Notifications")
print("ready", flush=True)
GLib.MainLoop().run()
