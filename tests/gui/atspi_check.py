#!/usr/bin/python3
"""The window as a screen reader meets it: over the AT-SPI bus, with the real program.

Run on an X server with a session bus, e.g.
  xvfb-run -a dbus-run-session -- /usr/bin/python3 atspi_check.py build/asan/bin/foldwatch

Starts foldwatch with a new folder as its argument (as the menu entry does), checks that
every control it shows has a name, presses Start through the accessible action, makes a file
and reads the new row as "time, event, path"; then ends the program with SIGTERM, which must
close it with exit status 0.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi

NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE,
    pyatspi.ROLE_LIST,
}


def wait_for(what, pred, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = pred()
        except Exception:  # the bus or the tree is still being built
            value = None
        if value:
            return value
        time.sleep(0.1)
    sys.exit(f"FAIL: {what} (waited {timeout:.0f} s)")


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, role, name):
    for node in descendants(root):
        if node.getRole() == role and node.name == name and showing(node):
            return node
    return None


def find_text_box(root, name):
    return find(root, pyatspi.ROLE_TEXT, name) or find(root, pyatspi.ROLE_ENTRY, name)


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="fw-atspi-")
    folder = os.path.join(work, "watched")
    os.mkdir(folder)
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "HOME": work,
        "XDG_CONFIG_HOME": os.path.join(work, "config"),
        # The update check asks nobody (nothing listens on port 1).
        "FOLDWATCH_SERVICE_HOST": "127.0.0.1:1",
    })
    proc = subprocess.Popen([program, folder], env=env)
    try:
        app = wait_for("the program on the accessibility bus", lambda: application(proc.pid))
        frame = wait_for("the main window",
                         lambda: find(app, pyatspi.ROLE_FRAME, "HALVERN - Foldwatch"))

        # Every control that is shown has a name.
        wait_for("the folder box", lambda: find_text_box(frame, "Directory:"))
        unnamed = [f"{n.getRoleName()} #{n.getIndexInParent()} of {n.parent.getRoleName()}"
                   for n in descendants(frame)
                   if n.getRole() in NAMED_ROLES and showing(n) and not n.name.strip()
                   and n.parent.getRole() not in (pyatspi.ROLE_TABLE, pyatspi.ROLE_COMBO_BOX)]
        if unnamed:
            sys.exit("FAIL: controls without a name: " + "; ".join(unnamed))
        for role, name in [(pyatspi.ROLE_PUSH_BUTTON, "Select folder"),
                           (pyatspi.ROLE_PUSH_BUTTON, "Start"),
                           (pyatspi.ROLE_CHECK_BOX, "Include Subdirectories")]:
            if find(frame, role, name) is None:
                sys.exit(f"FAIL: no {pyatspi.Role(role)} named {name!r}")
        for name in ["Include Patterns:", "Exclude Patterns:"]:
            if find_text_box(frame, name) is None:
                sys.exit(f"FAIL: no text box named {name!r}")

        # The folder of the command line is in the folder box.
        box = find_text_box(frame, "Directory:").queryText()
        text = box.getText(0, box.characterCount)
        if text != folder + "/":
            sys.exit(f"FAIL: the folder box holds {text!r}, not {folder + '/'!r}")

        start = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Start")
        start.queryAction().doAction(0)
        wait_for("the Stop button", lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Stop"))
        table = wait_for("the change list", lambda: find(frame, pyatspi.ROLE_TABLE, "Changes"))
        cells = table.queryTable()

        def first_row_after_writing(name):
            with open(os.path.join(folder, name), "w") as f:
                f.write("x")
            if cells.nRows == 0:
                return None
            return ", ".join(cells.getAccessibleAt(0, c).name for c in range(cells.nColumns))

        # Files are made until one is listed: the watch of the folder is set up meanwhile.
        count = iter(range(1000))
        row = wait_for("a row for a new file",
                       lambda: first_row_after_writing(f"seen-{next(count)}.txt"))
        if not re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d, (Added|Modified), " +
                            re.escape(folder) + r"/seen-\d+\.txt", row):
            sys.exit(f"FAIL: the row reads {row!r}, not as time, event, path")
        print(f"row read as: {row}")
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
    try:
        status = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        sys.exit("FAIL: SIGTERM did not close the window")
    if status != 0:
        sys.exit(f"FAIL: the program ended with {status} after SIGTERM")
    shutil.rmtree(work, ignore_errors=True)
    print("the window reads well over AT-SPI")


if __name__ == "__main__":
    main()
