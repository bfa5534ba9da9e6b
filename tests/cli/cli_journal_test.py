#!/usr/bin/env python3
"""foldwatch-cli's changes in a real journal: a systemd-journald of the test's own, in a mount
namespace whose /run is a tmpfs, read back with journalctl by field.

- --journal: each listed change is an entry with FOLDWATCH_EVENT, FOLDWATCH_PATH (its bytes as
  they are: a line end, a byte that is not UTF-8), FOLDWATCH_INFERRED and FOLDWATCH_FOLDER, and
  standard output still lists it;
- standard output that is the journal (JOURNAL_STREAM names it) sends the entries by itself,
  and the line does not come a second time as plain output.

Needs root (a mount namespace) and systemd-journald; exits 77 (skipped) without them.
Argument: foldwatch-cli."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
JOURNAL_DIR = "/run/log/journal"


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


def enter_namespace():
    if os.environ.get("FW_JOURNAL_NS") == "1":
        return
    if os.geteuid() != 0:
        skip("needs root for a mount namespace of its own")
    if shutil.which("unshare") is None:
        skip("unshare is missing")
    env = dict(os.environ, FW_JOURNAL_NS="1")
    r = subprocess.run(["unshare", "-m", sys.executable] + sys.argv, env=env)
    sys.exit(r.returncode)


def wait_for(what, pred, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def start_journald():
    journald = next((p for p in ("/lib/systemd/systemd-journald",
                                 "/usr/lib/systemd/systemd-journald") if os.path.exists(p)), None)
    if journald is None:
        skip("systemd-journald is missing")
    if subprocess.run(["mount", "--make-rprivate", "/"]).returncode != 0 or \
            subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run"]).returncode != 0:
        skip("cannot mount a tmpfs on /run")
    os.makedirs("/run/systemd/journal")
    os.makedirs(JOURNAL_DIR)
    daemon = subprocess.Popen([journald], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for("the journal's socket", lambda: os.path.exists("/run/systemd/journal/socket") and
             os.path.exists("/run/systemd/journal/stdout"))
    return daemon


def entries(*matches):
    out = subprocess.run(["journalctl", "-D", JOURNAL_DIR, "-o", "json", *matches],
                         capture_output=True, check=False).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def field_bytes(entry, name):
    """A field's bytes: journalctl's JSON has text as a string, other bytes as numbers."""
    value = entry.get(name)
    if isinstance(value, list):
        return bytes(value)
    return value.encode() if value is not None else None


def check(ok, text):
    if not ok:
        raise AssertionError(text)


def explicit_journal(cli, root):
    watched = os.path.join(root, "explicit")
    os.mkdir(watched)
    names = [b"plain.txt", b"a\nb\xff.txt"]
    for name in names:
        open(os.path.join(watched.encode(), name), "wb").close()
    out = open(os.path.join(root, "explicit.out"), "wb+")
    err = open(os.path.join(root, "explicit.err"), "wb+")
    run = subprocess.Popen([cli, "--journal", "-e", "removed", watched], stdout=out, stderr=err)
    try:
        wait_for("the ready line", lambda: b"Watching " in open(err.name, "rb").read())
        for name in names:
            os.remove(os.path.join(watched.encode(), name))
        found = wait_for("two entries", lambda: (lambda e: e if len(e) == 2 else None)(
            entries("FOLDWATCH_EVENT=Removed", "FOLDWATCH_FOLDER=" + watched)))
    finally:
        run.send_signal(signal.SIGINT)
        run.wait(60)
    paths = sorted(field_bytes(e, "FOLDWATCH_PATH") for e in found)
    check(paths == sorted(watched.encode() + b"/" + n for n in names), "paths: %r" % paths)
    for e in found:
        check(e.get("FOLDWATCH_INFERRED") == "0", "inferred: %r" % e)
        check(b"\tRemoved\t" in field_bytes(e, "MESSAGE"), "message: %r" % e)
        check(e.get("SYSLOG_IDENTIFIER") == "foldwatch-cli", "identifier: %r" % e)
    listed = open(out.name, "rb").read()
    check(listed.count(b"\tRemoved\t") == 2, "standard output: %r" % listed)


def journal_as_stdout(cli, root):
    watched = os.path.join(root, "stream")
    os.mkdir(watched)
    open(os.path.join(watched, "x.txt"), "wb").close()
    # The journal's stream as standard output, named by JOURNAL_STREAM as a service has it.
    run = subprocess.Popen(
        ["systemd-cat", "-t", "fw-stream", "sh", "-c",
         'JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1) exec "$0" -e removed "$1"',
         cli, watched])
    try:
        wait_for("the ready line", lambda: any(
            b"Watching " in field_bytes(e, "MESSAGE") for e in entries("SYSLOG_IDENTIFIER=fw-stream")))
        os.remove(os.path.join(watched, "x.txt"))
        try:
            found = wait_for("the entry", lambda: entries("FOLDWATCH_FOLDER=" + watched))
        except AssertionError:
            print([field_bytes(e, "MESSAGE") for e in entries()][-20:])
            raise
    finally:
        run.send_signal(signal.SIGINT)
        run.wait(60)
    check(len(found) == 1 and field_bytes(found[0], "FOLDWATCH_PATH") ==
          (watched + "/x.txt").encode(), "entries: %r" % found)
    plain = [e for e in entries("SYSLOG_IDENTIFIER=fw-stream")
             if b"x.txt" in field_bytes(e, "MESSAGE")]
    check(not plain, "the line came twice: %r" % plain)


def main():
    enter_namespace()
    cli = sys.argv[1]
    daemon = start_journald()
    root = tempfile.mkdtemp(prefix="fw-journal-")
    try:
        explicit_journal(cli, root)
        journal_as_stdout(cli, root)
    finally:
        daemon.terminate()
        daemon.wait(60)
        shutil.rmtree(root, ignore_errors=True)
    print("the journal has every change with its fields")


if __name__ == "__main__":
    main()
