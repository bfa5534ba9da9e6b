#!/usr/bin/env python3
"""foldwatch-cli beside the raw inotify baseline and inotifywait, in one run, on this clone alone.

    bench/compare_peers.py --out results.md            # the full run, 3 alternated repetitions
    bench/compare_peers.py --quick --out smoke.md      # small sizes, one repetition
    bench/compare_peers.py --only burst --reps 5       # one comparison, more repetitions

The programs come from the bench build (bench/run-peers.sh builds them): fw_raw_inotify (the
baseline: one watch per folder, one line per event), foldwatch-cli, and foldwatch-cli-bench
(the same program, with FW_BENCH_SNAPSHOT=off for the burst without the snapshot);
inotifywait from inotify-tools, when installed. Each program starts fresh for each
measurement, one program at a time; the programs take turns in a different order each
repetition and every figure is the median over the repetitions. The trees are made in the
scratch folder (--scratch) and kept there for the next run: removing 20,000 folders can take
longer than the whole run (a file system mounted with discard).

What is measured (one row or more each in the table written to --out):
  ready     a tree of 20,001 folders and 60,003 files: from the start to the program's ready
            line (on standard error), CPU (utime + stime from /proc) and RSS at that moment.
            A probe file is then appended to and must be reported: a ready line said too
            early shows as a note.
            As root, foldwatch-cli --backend fanotify too (one mark on the file system), with
            the snapshot (its ready line waits for the snapshot's walk) and without it.
  empty     an empty folder while another process (this script, --hold) holds 50,000 inotify
            watches: from the start to the ready line.
  burst     100,000 files created, renamed, deleted in a tree of 1,000 folders, by a child
            process: loss (expected paths never named), lag (last path named after the
            generator ended), CPU of the three phases; foldwatch with and without the snapshot.
  overflow  the program stopped (SIGSTOP) after its ready line while 50,000 files are made
            across 1,000 folders, a tenth of them renamed and another tenth deleted; then
            resumed: the share of the tree's files its lines account for (replayed) and the time
            to its last line, against a fresh walk of the same tree (fw_recovery_bench --walk).
"""
from __future__ import annotations

import argparse
import ctypes
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
CLK_TCK = os.sysconf("SC_CLK_TCK")
SCENARIOS = ("ready", "empty", "burst", "overflow")


def read_text(path: str) -> str:
    with open(path) as f:
        return f.read().strip()


# --- trees and the changes made to them -------------------------------------------------------

def tree_folders(root: str, total: int, tops: int) -> list[str]:
    """`total` folders counting root: root, `tops` folders below it and the rest spread evenly
    one level further down. Parents come before their children."""
    subs = max(0, total - 1 - tops)
    out = [root]
    for t in range(tops):
        top = f"{root}/t{t:02d}"
        out.append(top)
        out.extend(f"{top}/s{s:03d}" for s in range(subs // tops + (1 if t < subs % tops else 0)))
    return out


def clear_files(root: str) -> None:
    """Removes the files below root and keeps the folders (removing folders is slow on a file
    system mounted with discard: several ms each)."""
    for folder, _, files in os.walk(root):
        for f in files:
            os.unlink(os.path.join(folder, f))


def burst_files(root: str, n: int, folders: int) -> list[str]:
    """n file names spread over the folders of tree_folders(root, folders + 1, 10) but root."""
    leaves = tree_folders(root, folders + 1, 10)[1:]
    return [f"{leaves[i % len(leaves)]}/f{i:07d}" for i in range(n)]


def overflow_final(files: list[str]) -> set[str]:
    """The files left by run_ops("overflow"): every tenth renamed, the fifth after it deleted."""
    return {f + ".mv" if i % 10 == 0 else f for i, f in enumerate(files) if i % 10 != 5}


def run_ops(kind: str, files: list[str]) -> None:
    flags = os.O_CREAT | os.O_EXCL | os.O_WRONLY
    if kind in ("create", "overflow"):
        for f in files:
            os.close(os.open(f, flags, 0o644))
    if kind == "rename":
        for f in files:
            os.rename(f, f + ".mv")
    if kind == "delete":
        for f in files:
            os.unlink(f + ".mv")
    if kind == "overflow":
        for i in range(0, len(files), 10):
            os.rename(files[i], files[i] + ".mv")
            if i + 5 < len(files):
                os.unlink(files[i + 5])


def hold_main(argv: list[str]) -> int:
    """The other process that holds watches: --hold N FOLDER watches the N files h000000... of
    FOLDER (watches on files cost the budget as folders do, and files are quick to remove),
    says so on standard error and waits for SIGTERM."""
    n, folder = int(argv[0]), argv[1]
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(os.O_CLOEXEC)
    for i in range(n):
        if libc.inotify_add_watch(fd, f"{folder}/h{i:06d}".encode(), 0x4) < 0:  # IN_ATTRIB
            print(f"holder: watch {i + 1} of {n}: {os.strerror(ctypes.get_errno())}",
                  file=sys.stderr)
            return 1
    print(f"holding: {n} watches", file=sys.stderr, flush=True)
    signal.pause()
    return 0


def ops_main(argv: list[str]) -> int:
    """The child that makes the changes: --ops KIND ROOT N FOLDERS; prints its seconds."""
    kind, root, n, folders = argv[0], argv[1], int(argv[2]), int(argv[3])
    files = burst_files(root, n, folders)
    t0 = time.monotonic()
    run_ops(kind, files)
    print(f"{time.monotonic() - t0:.3f}")
    return 0


# --- the programs -----------------------------------------------------------------------------

ADD, REMOVE, MODIFY = "add", "remove", "modify"
_INOTIFY_OPS = {b"CREATE": ADD, b"MOVED_TO": ADD, b"DELETE": REMOVE, b"MOVED_FROM": REMOVE,
                b"MODIFY": MODIFY}
_FOLDWATCH_OPS = {b"Added": ADD, b"RenamedNew": ADD, b"Removed": REMOVE, b"RenamedOld": REMOVE,
                  b"Modified": MODIFY}


def parse_inotify(line: bytes) -> tuple[str | None, bytes]:
    """'EVENT[,ISDIR] PATH', as fw_raw_inotify and inotifywait --format '%e %w%f' write it."""
    event, _, path = line.partition(b" ")
    return _INOTIFY_OPS.get(event), path


def parse_foldwatch(line: bytes) -> tuple[str | None, bytes]:
    """foldwatch-cli's 'time TAB event TAB path [TAB inferred]'."""
    fields = line.split(b"\t")
    if len(fields) < 3:
        return None, b""
    return _FOLDWATCH_OPS.get(fields[1]), fields[2]


@dataclass
class Peer:
    name: str
    argv: list[str]              # the folder goes last
    ready: re.Pattern
    parse: callable
    env: dict = field(default_factory=dict)
    missing: str = ""            # why it cannot run here


def make_peers(args) -> dict[str, Peer]:
    cli_env = {"FW_BENCH_SNAPSHOT": "off"}
    peers = {
        "raw": Peer("raw", [args.raw], re.compile(rb"^ready: "), parse_inotify),
        "foldwatch": Peer("foldwatch", [args.cli], re.compile(rb"^Watching "), parse_foldwatch),
        "foldwatch-nosnap": Peer("foldwatch-nosnap", [args.cli_bench], re.compile(rb"^Watching "),
                                 parse_foldwatch, env=cli_env),
        # One fanotify mark on the file system instead of a watch per folder (root only).
        "fanotify": Peer("fanotify", [args.cli, "--backend", "fanotify"], re.compile(rb"^Watching "),
                         parse_foldwatch),
        "fanotify-nosnap": Peer("fanotify-nosnap", [args.cli_bench, "--backend", "fanotify"],
                                re.compile(rb"^Watching "), parse_foldwatch, env=cli_env),
        "inotifywait": Peer("inotifywait", ["inotifywait", "-m", "-r", "--format", "%e %w%f",
                                            "-e", "create", "-e", "delete", "-e", "modify",
                                            "-e", "moved_from", "-e", "moved_to"],
                            re.compile(rb"^Watches established"), parse_inotify),
    }
    peers["holder"] = Peer("holder", [sys.executable, os.path.abspath(__file__), "--hold",
                                      str(args.holder_watches)], re.compile(rb"^holding: "), None)
    for p in peers.values():
        if shutil.which(p.argv[0]) is None:
            p.missing = f"{p.argv[0]} not found"
        elif p.name.startswith("fanotify") and os.geteuid() != 0:
            p.missing = "a fanotify file system mark needs CAP_SYS_ADMIN (run as root)"
    return peers


class Proc:
    """One program under measurement: its output lines with their arrival times, its ready
    line, what /proc says it costs. Only ever signalled by its own process id."""

    def __init__(self, peer: Peer, folder: str):
        self.peer = peer
        env = dict(os.environ, **peer.env)
        self.t_spawn = time.monotonic_ns()
        self.p = subprocess.Popen(peer.argv + [folder], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                  start_new_session=True, bufsize=0)
        self.chunks: list[tuple[int, bytes]] = []
        self.last_chunk_t = 0
        self._taken = 0
        self._partial = b""
        self.stderr: list[bytes] = []
        self.ready = threading.Event()
        self.ready_t = self.ready_ticks = self.ready_rss_kb = 0
        self._threads = [threading.Thread(target=f, daemon=True) for f in (self._out, self._err)]
        for t in self._threads:
            t.start()

    def _out(self) -> None:
        fd = self.p.stdout.fileno()
        while b := os.read(fd, 1 << 16):
            t = time.monotonic_ns()
            self.chunks.append((t, b))
            self.last_chunk_t = t

    def _err(self) -> None:
        for line in iter(self.p.stderr.readline, b""):
            t = time.monotonic_ns()
            if not self.ready.is_set() and self.peer.ready.search(line):
                self.ready_t, self.ready_ticks, self.ready_rss_kb = t, self.ticks(), self.rss_kb()
                self.ready.set()
            self.stderr.append(line)

    def wait_ready(self, timeout_s: float) -> bool:
        end = time.monotonic() + timeout_s
        while not self.ready.wait(0.05):
            if self.p.poll() is not None or time.monotonic() > end:
                return False
        return True

    def new_lines(self):
        """(arrival, line) of the complete lines that came since the last call."""
        n = len(self.chunks)
        for t, b in self.chunks[self._taken:n]:
            parts = (self._partial + b).split(b"\n")
            self._partial = parts.pop()
            for line in parts:
                yield t, line
        self._taken = n

    def _stat(self) -> list[str]:
        try:
            with open(f"/proc/{self.p.pid}/stat", "rb") as f:
                s = f.read().decode()
            return s[s.rfind(")") + 2:].split()
        except OSError:
            return []

    def ticks(self) -> int:
        """utime + stime of all its threads, in clock ticks."""
        f = self._stat()
        return int(f[11]) + int(f[12]) if f else 0

    def _status_kb(self, key: str) -> int:
        try:
            with open(f"/proc/{self.p.pid}/status") as f:
                for line in f:
                    if line.startswith(key + ":"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def rss_kb(self) -> int:
        return self._status_kb("VmRSS")

    def hwm_kb(self) -> int:
        return self._status_kb("VmHWM")

    def reset_hwm(self) -> None:
        try:
            with open(f"/proc/{self.p.pid}/clear_refs", "w") as f:
                f.write("5")
        except OSError:
            pass

    def alive(self) -> bool:
        return self.p.poll() is None

    def signal(self, sig: int) -> None:
        if self.alive():
            os.kill(self.p.pid, sig)

    def stop(self) -> None:
        self.signal(signal.SIGCONT)
        self.signal(signal.SIGTERM)
        try:
            self.p.wait(5)
        except subprocess.TimeoutExpired:
            self.signal(signal.SIGKILL)
            self.p.wait(5)
        for t in self._threads:
            t.join(5)
        self.p.stdout.close()
        self.p.stderr.close()

    def said(self) -> str:
        return b"".join(self.stderr).decode("utf-8", "replace").strip()


# --- waiting for a program to be done ---------------------------------------------------------

class Idle:
    """Whether a program printed nothing and used at most 2 % of a core in the last quiet_s
    (a busy program may be working towards its next line: a walk, a comparison)."""

    def __init__(self, proc: Proc, quiet_s: float):
        self.proc, self.quiet_s = proc, quiet_s
        self.allowed = max(1, int(0.02 * quiet_s * CLK_TCK))
        self.samples: list[tuple[float, int]] = []

    def __call__(self) -> bool:
        now, ticks = time.monotonic(), self.proc.ticks()
        self.samples.append((now, ticks))
        while len(self.samples) > 1 and self.samples[1][0] <= now - self.quiet_s:
            self.samples.pop(0)
        t0, ticks0 = self.samples[0]
        silent = now - self.proc.last_chunk_t / 1e9 >= self.quiet_s
        return silent and t0 <= now - self.quiet_s and ticks - ticks0 <= self.allowed


def settle(proc: Proc, quiet_s: float, cap_s: float) -> None:
    idle, end = Idle(proc, quiet_s), time.monotonic() + cap_s
    while proc.alive() and time.monotonic() < end and not idle():
        time.sleep(0.05)


def await_paths(proc: Proc, expected: set[bytes], quiet_s: float, cap_s: float) -> tuple[int, int]:
    """Reads lines until every expected path was named, the program is idle (Idle) or the
    cap; then lets it settle, as its CPU after the last line counts too. Returns the paths
    named and the arrival of the line that named the last of them."""
    seen: set[bytes] = set()
    last_t = 0
    idle, end = Idle(proc, quiet_s), time.monotonic() + cap_s
    while proc.alive() and time.monotonic() < end:
        for t, line in proc.new_lines():
            op, path = proc.peer.parse(line)
            if op and path in expected and path not in seen:
                seen.add(path)
                last_t = t
        if len(seen) == len(expected) or idle():
            break
        time.sleep(0.02)
    settle(proc, 0.3, cap_s=10)
    return len(seen), last_t


# --- the measurements -------------------------------------------------------------------------

class Run:
    def __init__(self, args, peers: dict[str, Peer]):
        self.args = args
        self.peers = peers
        self.scratch = args.scratch
        os.makedirs(self.scratch, exist_ok=True)
        self.scratch_fs = subprocess.run(["stat", "-f", "-c", "%T", self.scratch],
                                         capture_output=True, text=True).stdout.strip()
        self.live: list[Proc] = []
        self.values: dict[tuple[str, str], list[float]] = {}   # (metric, peer) -> one per run
        self.notes: list[str] = []

    def log(self, text: str) -> None:
        print(text.replace(self.scratch, "<scratch>"), file=sys.stderr, flush=True)

    def note(self, text: str) -> None:
        text = text.replace(self.scratch, "<scratch>")
        if text not in self.notes:
            self.notes.append(text)
        self.log("  note: " + text)

    def record(self, metric: str, peer: str, value: float) -> None:
        self.values.setdefault((metric, peer), []).append(value)

    def order(self, names: list[str], rep: int) -> list[str]:
        """The programs that can run, in another order each repetition."""
        names = [n for n in names if not self.peers[n].missing]
        k = rep % len(names) if names else 0
        turned = names[k:] + names[:k]
        return turned[::-1] if rep % 2 else turned

    def start(self, name: str, folder: str, ready_cap_s: float = 120) -> Proc | None:
        proc = Proc(self.peers[name], folder)
        self.live.append(proc)
        if proc.wait_ready(ready_cap_s):
            return proc
        self.stop(proc)
        self.note(f"{name}: no ready line within {ready_cap_s:.0f} s (exit {proc.p.poll()}): "
                  f"{proc.said()[:200]}")
        return None

    def stop(self, proc: Proc) -> None:
        proc.stop()
        self.live.remove(proc)

    def ops(self, kind: str, root: str, n: int, folders: int) -> tuple[float, int]:
        """Runs the changes in a child process; (its own seconds, when it ended)."""
        out = subprocess.run([sys.executable, __file__, "--ops", kind, root, str(n), str(folders)],
                             check=True, capture_output=True, text=True).stdout
        return float(out), time.monotonic_ns()

    def tree(self, label: str, folders: int, tops: int, files: int = 0) -> tuple[str, list[str]]:
        """A tree of the scratch folder, made once and kept for later runs: `folders` folders
        (tree_folders), `files` empty files in each. A tree left half made is made again."""
        root = os.path.join(self.scratch, f"{label}-{folders}-{files}")
        dirs = tree_folders(root, folders, tops)
        done = root + ".done"
        if not os.path.exists(done):
            self.log(f"making {root} ({folders:,} folders, {folders * files:,} files)")
            shutil.rmtree(root, ignore_errors=True)
            for d in dirs:
                os.mkdir(d)
                for j in range(files):
                    open(f"{d}/f{j}", "wb").close()
            open(done, "wb").close()
        return root, dirs

    # ready: the big tree
    def ready(self) -> None:
        a = self.args
        root, folders = self.tree("tree", a.tree_folders, 20, files=3)
        probe = f"{folders[-1]}/f0"
        for rep in range(a.reps):
            for name in self.order(["raw", "foldwatch", "fanotify", "fanotify-nosnap",
                                    "inotifywait"], rep):
                proc = self.start(name, root)
                if not proc:
                    continue
                wall = (proc.ready_t - proc.t_spawn) / 1e9
                cpu = proc.ready_ticks / CLK_TCK
                self.record("ready_s", name, wall)
                self.record("ready_cpu_s", name, cpu)
                self.record("ready_rss_mb", name, proc.ready_rss_kb / 1024)
                self.log(f"  {name:12s} ready {wall:.3f} s, CPU {cpu:.2f} s, "
                         f"RSS {proc.ready_rss_kb / 1024:.1f} MB")
                with open(probe, "ab") as f:
                    f.write(b"x")
                if await_paths(proc, {probe.encode()}, quiet_s=10, cap_s=10)[0] != 1:
                    self.note(f"{name}: a change in the last folder was not reported after its "
                              "ready line")
                self.stop(proc)

    def watches_in_use(self) -> int:
        """inotify watches held by this user's processes (as /proc shows them)."""
        total, uid = 0, os.getuid()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.stat(f"/proc/{pid}").st_uid != uid:
                    continue
                for fd in os.listdir(f"/proc/{pid}/fd"):
                    if os.readlink(f"/proc/{pid}/fd/{fd}") == "anon_inode:inotify":
                        with open(f"/proc/{pid}/fdinfo/{fd}") as f:
                            total += f.read().count("inotify wd:")
            except OSError:
                continue
        return total

    # empty: an empty folder while another process holds many watches
    def empty(self) -> None:
        a = self.args
        limit = int(read_text("/proc/sys/fs/inotify/max_user_watches"))
        used = self.watches_in_use()
        if used + a.holder_watches + 1000 > limit:
            self.note(f"empty folder start not measured: {used:,} of {limit:,} inotify watches "
                      f"are in use, {a.holder_watches:,} more are needed (raise "
                      f"fs.inotify.max_user_watches, e.g. sysctl fs.inotify.max_user_watches="
                      f"{used + a.holder_watches + 20000})")
            return
        held = os.path.join(self.scratch, "held")
        os.makedirs(held, exist_ok=True)
        for i in range(a.holder_watches):
            if not os.path.exists(f"{held}/h{i:06d}"):
                open(f"{held}/h{i:06d}", "wb").close()
        holder = self.start("holder", held)
        if not holder:
            return
        self.log(f"empty: the holder says {holder.said()!r}")
        empty = os.path.join(self.scratch, "empty")
        os.makedirs(empty, exist_ok=True)
        clear_files(empty)
        try:
            for rep in range(a.reps):
                for name in self.order(["raw", "foldwatch", "inotifywait"], rep):
                    for _ in range(a.empty_starts):
                        proc = self.start(name, empty, ready_cap_s=30)
                        if proc:
                            self.record("empty_ms", name, (proc.ready_t - proc.t_spawn) / 1e6)
                            self.stop(proc)
                    got = self.values.get(("empty_ms", name), [])[-a.empty_starts:]
                    self.log(f"  {name:12s} " + ", ".join(f"{v:.1f}" for v in got) + " ms")
        finally:
            self.stop(holder)

    # burst: create, rename, delete in a nested tree
    def burst(self) -> None:
        a = self.args
        phases = ("create", "rename", "delete")
        for rep in range(a.reps):
            for name in self.order(["raw", "foldwatch", "foldwatch-nosnap", "inotifywait"], rep):
                root, _ = self.tree("burst", a.burst_folders + 1, 10)
                clear_files(root)
                files = [f.encode() for f in burst_files(root, a.burst_files, a.burst_folders)]
                proc = self.start(name, root)
                if not proc:
                    continue
                expected = {"create": set(files), "rename": set(files) | {f + b".mv" for f in files},
                            "delete": {f + b".mv" for f in files}}
                wanted = sum(len(e) for e in expected.values())
                cpu, ops, named, lag, peak = [], [], 0, 0.0, 0
                for phase in phases:
                    ticks0 = proc.ticks()
                    proc.reset_hwm()
                    ops_s, ops_end = self.ops(phase, root, a.burst_files, a.burst_folders)
                    ops.append(ops_s)
                    got, last_t = await_paths(proc, expected[phase], a.quiet, a.cap)
                    cpu.append((proc.ticks() - ticks0) / CLK_TCK)
                    named += got
                    lag = max(lag, (last_t - ops_end) / 1e9 if last_t else float("nan"))
                    peak = max(peak, proc.hwm_kb())
                    self.record(f"burst_{phase}_cpu_s", name, cpu[-1])
                    if not proc.alive():
                        self.note(f"{name}: ended during the burst ({phase}): {proc.said()[:200]}")
                        break
                self.stop(proc)
                loss = 100 * (1 - named / wanted)
                self.record("burst_cpu_s", name, sum(cpu))
                self.record("burst_loss_pct", name, loss)
                self.record("burst_lag_s", name, max(0.0, lag))
                self.record("burst_peak_mb", name, peak / 1024)
                self.log(f"  {name:16s} ops " + " / ".join(f"{o:.2f}" for o in ops) +
                         " s, CPU " + " / ".join(f"{c:.2f}" for c in cpu) +
                         f" s, loss {loss:.2f} %, lag {lag:.2f} s, peak RSS {peak / 1024:.1f} MB")

    # overflow: stopped while the tree changes, then resumed
    def overflow(self) -> None:
        a = self.args
        for rep in range(a.reps):
            for name in self.order(["raw", "foldwatch", "inotifywait"], rep):
                root, _ = self.tree("burst", a.burst_folders + 1, 10)
                clear_files(root)
                proc = self.start(name, root)
                if not proc:
                    continue
                proc.signal(signal.SIGSTOP)
                files = burst_files(root, a.overflow_files, a.burst_folders)
                self.ops("overflow", root, a.overflow_files, a.burst_folders)
                final = {f.encode() for f in overflow_final(files)}
                t_resume = time.monotonic_ns()
                proc.signal(signal.SIGCONT)
                listed, last_t = self.replay(proc, final)
                self.stop(proc)
                wrong = len(final - listed) + len(listed - final)
                share = 100 * max(0.0, 1 - wrong / len(final))
                took = (last_t - t_resume) / 1e9 if last_t else float("nan")
                self.record("overflow_pct", name, share)
                self.record("overflow_s", name, took)
                self.log(f"  {name:12s} {share:.1f} % of the files accounted for, last line "
                         f"{took:.2f} s after the resume")
                if name == "foldwatch":
                    out = subprocess.run([a.recovery_bench, "--walk", root], check=True,
                                         capture_output=True, text=True).stdout
                    walk = float(re.search(r"in ([0-9.]+) s", out).group(1))
                    self.record("overflow_walk_s", name, walk)
                    self.log(f"  fresh walk {walk:.2f} s")
                clear_files(root)

    def replay(self, proc: Proc, final: set[bytes]) -> tuple[set[bytes], int]:
        """The files the program's lines say exist, replayed in order, until they are the
        tree's or the program has gone quiet; with the arrival of its last line."""
        listed: set[bytes] = set()
        last_t = 0
        idle, end = Idle(proc, self.args.quiet), time.monotonic() + self.args.cap * 2
        while time.monotonic() < end and proc.alive():
            for t, line in proc.new_lines():
                op, path = proc.peer.parse(line)
                if op == ADD:
                    listed.add(path)
                elif op == REMOVE:
                    listed.discard(path)
                last_t = t
            if listed == final or idle():
                break
            time.sleep(0.02)
        return listed, last_t

    def cleanup(self) -> None:
        for proc in list(self.live):
            self.stop(proc)


# --- the table --------------------------------------------------------------------------------

def median(values: list[float]) -> float | None:
    values = [v for v in values if v == v]  # no NaN
    return statistics.median(values) if values else None


def table(run: Run) -> list[str]:
    a = run.args
    burst = f"burst, {a.burst_files:,} files in {a.burst_folders:,} folders"
    # label, metric, format, the program of the foldwatch column, ratio foldwatch / raw
    rows = [
        (f"{a.tree_folders:,}-folder tree ({3 * a.tree_folders:,} files): wall time to ready "
         "(s)", "ready_s", "{:.3f}", "foldwatch", True),
        ("same tree: CPU to ready (s)", "ready_cpu_s", "{:.2f}", "foldwatch", True),
        ("same tree: RSS at ready (MB)", "ready_rss_mb", "{:.1f}", "foldwatch", True),
        ("same tree, --backend fanotify (its ready line waits for the snapshot's walk): wall "
         "time to ready (s)", "ready_s", "{:.3f}", "fanotify", True),
        ("same tree, --backend fanotify, snapshot off: wall time to ready (s)", "ready_s",
         "{:.3f}", "fanotify-nosnap", True),
        ("same tree, --backend fanotify, snapshot off: RSS at ready (MB)", "ready_rss_mb",
         "{:.1f}", "fanotify-nosnap", True),
        (f"empty folder, {a.holder_watches:,} watches held by another process: time to ready "
         "(ms)", "empty_ms", "{:.1f}", "foldwatch", True),
    ]
    for label, peer in (("snapshot on", "foldwatch"), ("snapshot off", "foldwatch-nosnap")):
        rows += [
            (f"{burst}, {label}: CPU, create + rename + delete (s)", "burst_cpu_s", "{:.2f}",
             peer, True),
            (f"{burst}, {label}: CPU of create / rename / delete (s)", "burst_phases", "{:.2f}",
             peer, False),
            (f"{burst}, {label}: loss (%)", "burst_loss_pct", "{:.2f}", peer, False),
            (f"{burst}, {label}: lag, the largest of the three phases (s)", "burst_lag_s",
             "{:.2f}", peer, False),
            (f"{burst}, {label}: peak RSS (MB)", "burst_peak_mb", "{:.1f}", peer, True),
        ]
    rows += [
        (f"overflow, {a.overflow_files:,} files made while stopped: files accounted for (%)",
         "overflow_pct", "{:.1f}", "foldwatch", False),
        ("overflow: from the resume to the last line (s)", "overflow_s", "{:.2f}", "foldwatch",
         False),
        ("overflow: a fresh walk of the same tree (s)", "overflow_walk_s", "{:.2f}", "foldwatch",
         False),
    ]

    def value(metric: str, peer: str) -> float | None:
        return median(run.values.get((metric, peer), []))

    def cell(metric: str, peer: str, fmt: str) -> str:
        if metric == "burst_phases":
            parts = [value(f"burst_{p}_cpu_s", peer) for p in ("create", "rename", "delete")]
            return " / ".join("-" if v is None else fmt.format(v) for v in parts)
        v = value(metric, peer)
        return "-" if v is None else fmt.format(v)

    out = ["| measurement | raw | foldwatch | inotifywait | ratio |", "|---|---|---|---|---|"]
    for label, metric, fmt, peer, ratio in rows:
        fw = value("burst_cpu_s" if metric == "burst_phases" else metric, peer)
        if fw is None and value(metric, "raw") is None:
            continue
        raw, inw = cell(metric, "raw", fmt), cell(metric, "inotifywait", fmt)
        base = value(metric, "raw")
        r = f"{fw / base:.2f}x" if ratio and fw is not None and base else ""
        if metric == "overflow_walk_s":
            took = value("overflow_s", "foldwatch")
            r = f"{took / fw:.2f}x (recovery / walk)" if took and fw else ""
        out.append(f"| {label} | {raw} | {cell(metric, peer, fmt)} | {inw} | {r} |")
    return out


def report(run: Run, started: float, command: str) -> str:
    a = run.args
    load = " ".join(read_text("/proc/loadavg").split()[:3])
    limits = {k: read_text(f"/proc/sys/fs/inotify/{k}")
              for k in ("max_user_watches", "max_queued_events")}
    commit = subprocess.run(["git", "-C", REPO, "describe", "--always", "--dirty"],
                            capture_output=True, text=True).stdout.strip() or "?"
    lines = [
        f"Run {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime(started))}, took "
        f"{(time.time() - started) / 60:.1f} min; command: `{command}`; foldwatch {commit}.",
        f"Machine: {platform.system()} {platform.release()}, {os.cpu_count()} cores, load "
        f"average {load} at the end; scratch file system {run.scratch_fs}; inotify max_user_watches "
        f"{limits['max_user_watches']}, max_queued_events {limits['max_queued_events']}.",
        "",
        f"Each figure is the median of {a.reps} run(s), the programs taking turns in a different "
        "order each time. raw = fw_raw_inotify (bench/raw_inotify.cpp); foldwatch = "
        "foldwatch-cli, and for the rows with the snapshot off foldwatch-cli-bench with "
        "FW_BENCH_SNAPSHOT=off (the same program otherwise); ratio = foldwatch / raw. CPU is "
        "utime + stime from /proc in 10 ms ticks. Ready = the program's ready line on standard "
        "error. Overflow: the share of the tree's files that the lines, replayed, account for "
        "(raw and inotifywait recover nothing after the kernel's queue overflows); the fresh "
        "walk is the program's own tree reader (fw_recovery_bench --walk).",
        "",
    ]
    lines += table(run)
    if run.notes:
        lines += ["", "Notes:", ""] + [f"- {n}" for n in run.notes]
    for name, p in run.peers.items():
        if p.missing and name != "holder":
            lines.append(f"- {name} not run: {p.missing}")
    return "\n".join(lines) + "\n"


# --- the command line -------------------------------------------------------------------------

def parse_args(argv: list[str]):
    build = os.path.join(REPO, "build", "bench")
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", help="the Markdown report (also printed)")
    ap.add_argument("--reps", type=int, help="repetitions, alternated (default 3; --quick: 1)")
    ap.add_argument("--quick", action="store_true", help="small sizes for a smoke check")
    ap.add_argument("--only", default=",".join(SCENARIOS), help="scenarios, ',' between them: "
                    + ", ".join(SCENARIOS))
    ap.add_argument("--cli", default=os.path.join(build, "bin", "foldwatch-cli"))
    ap.add_argument("--cli-bench", default=os.path.join(build, "bin", "foldwatch-cli-bench"))
    ap.add_argument("--raw", default=os.path.join(build, "bench", "fw_raw_inotify"))
    ap.add_argument("--recovery-bench", default=os.path.join(build, "bench", "fw_recovery_bench"))
    ap.add_argument("--scratch", default=os.path.join(build, "compare-scratch"),
                    help="where the trees are made and kept for the next run (default "
                    "build/bench/compare-scratch; delete it to free the space)")
    ap.add_argument("--tree-folders", type=int, help="folders of the readiness tree (20,001)")
    ap.add_argument("--holder-watches", type=int, help="watches held elsewhere (50,000)")
    ap.add_argument("--empty-starts", type=int, default=5, help="starts per program and run")
    ap.add_argument("--burst-files", type=int, help="files of the burst (100,000)")
    ap.add_argument("--burst-folders", type=int, default=1000, help="folders of the burst tree")
    ap.add_argument("--overflow-files", type=int, help="files made while stopped (50,000)")
    ap.add_argument("--quiet", type=float, default=2.0,
                    help="seconds without output and CPU that end a wait (default 2)")
    ap.add_argument("--cap", type=float, default=60.0, help="the longest wait of one phase")
    a = ap.parse_args(argv)
    sizes = dict(reps=1, tree_folders=2001, holder_watches=5000, burst_files=10000,
                 overflow_files=25000) if a.quick else \
        dict(reps=3, tree_folders=20001, holder_watches=50000, burst_files=100000,
             overflow_files=50000)
    for k, v in sizes.items():
        if getattr(a, k) is None:
            setattr(a, k, v)
    a.only = [s for s in a.only.split(",") if s]
    unknown = [s for s in a.only if s not in SCENARIOS]
    if unknown:
        ap.error(f"unknown scenario {unknown[0]!r}; known: {', '.join(SCENARIOS)}")
    if a.reps < 1 or a.tree_folders < 22 or a.burst_folders < 11 or a.burst_files < 1:
        ap.error("--reps must be at least 1, --tree-folders 22, --burst-folders 11")
    return a


def main(argv: list[str]) -> int:
    if argv[:1] == ["--ops"]:
        return ops_main(argv[1:])
    if argv[:1] == ["--hold"]:
        return hold_main(argv[1:])
    a = parse_args(argv)
    peers = make_peers(a)
    for name in ("raw", "foldwatch", "foldwatch-nosnap"):
        if peers[name].missing:
            print(f"compare_peers: {peers[name].missing}; build the bench programs first: "
                  "cmake --preset bench && cmake --build --preset bench --target foldwatch-cli "
                  "foldwatch-cli-bench fw_raw_inotify fw_recovery_bench", file=sys.stderr)
            return 2
    started = time.time()
    run = Run(a, peers)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    try:
        for scenario in a.only:
            run.log(f"== {scenario}")
            t0 = time.monotonic()
            getattr(run, scenario)()
            run.log(f"   ({time.monotonic() - t0:.0f} s)")
    except KeyboardInterrupt:
        run.log("interrupted")
        return 130
    finally:
        run.cleanup()
    text = report(run, started, " ".join(["bench/compare_peers.py"] + argv))
    print(text)
    if a.out:
        with open(a.out, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
