# A file manager on the session bus for the tests of "Go to Folder Location": owns
# org.freedesktop.FileManager1, writes each call as "<method> <uri> ..." to the file given as its
# argument, and says "ready" on its output once it owns the name.
import os
import sys

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.freedesktop.FileManager1">
<method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
<method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
<method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""
calls = sys.argv[1]


def on_call(connection, sender, path, interface, method, parameters, invocation):
    uris, _startup = parameters.unpack()
    # Written whole, through a rename: the test reads the file as soon as it is there.
    try:
        with open(calls, encoding="utf-8") as before:
            text = before.read()
    except FileNotFoundError:
        text = ""
    with open(calls + ".new", "w", encoding="utf-8") as out:
        out.write(text + method + " " + " ".join(uris) + "\n")
    os.replace(calls + ".new", calls)
    invocation.return_value(None)


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call,
                               None, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1",
                 Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
GLib.MainLoop().run()
