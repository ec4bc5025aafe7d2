# The system bus services the monitor listens to, as fakes a test drives: the login manager's
# PrepareForSleep and NetworkManager's State. A test calls org.sorvanta.Test on /org/sorvanta/Test:
# Sleep(b) announces a sleep (true) or a wake (false); Network(u) sets NetworkManager's State
# (20 disconnected, 70 connected to the internet); Locks() says how many "delay" locks taken with
# Inhibit are still held (their file not yet closed by whoever took them).
import os, select
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SystemBus()
PROPS = "org.freedesktop.DBus.Properties"
NM = "org.freedesktop.NetworkManager"


class Login(dbus.service.Object):
    readers = []

    @dbus.service.signal("org.freedesktop.login1.Manager", signature="b")
    def PrepareForSleep(self, start):
        pass

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        r, w = os.pipe()
        Login.readers.append(r)
        lock = dbus.types.UnixFd(w)  # a copy of its own
        os.close(w)
        return lock

    @staticmethod
    def held():
        # A lock is held while some copy of the pipe's write end is open.
        return sum(1 for r in Login.readers if not select.select([r], [], [], 0)[0])


class NetworkManager(dbus.service.Object):
    props = {"State": dbus.UInt32(70), "Connectivity": dbus.UInt32(4), "PrimaryConnection": dbus.ObjectPath("/"),
             "Metered": dbus.UInt32(0)}

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props if interface == NM else {}

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props[name]

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Test(dbus.service.Object):
    @dbus.service.method("org.sorvanta.Test", in_signature="b")
    def Sleep(self, start):
        login.PrepareForSleep(start)

    @dbus.service.method("org.sorvanta.Test", out_signature="u")
    def Locks(self):
        return Login.held()

    @dbus.service.method("org.sorvanta.Test", in_signature="u")
    def Network(self, state):
        nm.props["State"] = dbus.UInt32(state)
        nm.PropertiesChanged(NM, {"State": dbus.UInt32(state)}, dbus.Array([], signature="s"))


names = [dbus.service.BusName(n, bus, do_not_queue=True) for n in ("org.freedesktop.login1", NM, "org.sorvanta.Test")]
login = Login(bus, "/org/freedesktop/login1")
nm = NetworkManager(bus, "/org/freedesktop/NetworkManager")
Test(bus, "/org/sorvanta/Test")
print("ready", flush=True)
GLib.MainLoop().run()
