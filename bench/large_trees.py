#!/usr/bin/env python3
"""Large trees: the inotify source, the fanotify source, auto and inotifywait on trees of
20,001, 100,001 and (with --million) 1,000,001 folders, made by this script and deleted after.

    bench/large_trees.py --out /tmp/large.md               # 20,001 and 100,001 folders
    bench/large_trees.py --million --out /tmp/large.md     # and 1,000,001 (about 4 GB, minutes)

Run as root (a fanotify file system mark needs CAP_SYS_ADMIN). The programs come from the bench
build (cmake --preset bench && cmake --build --preset bench --target foldwatch-cli
foldwatch-cli-bench fw_raw_inotify); the harness is compare_peers.py's (its programs, their
measurement through /proc, its burst of changes in a child process).

What is measured, for each tree and program (one start each, the programs one at a time):
  ready     from the start to the ready line (on standard error), RSS and CPU at that moment.
            foldwatch-cli with its snapshot (the default: the ready line waits for the first
            walk) and foldwatch-cli-bench without it (FW_BENCH_SNAPSHOT=off: ready as soon as the
            source watches); fw_raw_inotify (the raw baseline: one watch per folder, nothing
            else) on the 20,001-folder tree only.
  burst     100,000 files created, then renamed, then deleted across 1,000 folders of the tree
            by a child process: the CPU of the program per 100,000 changes (the mean of the three
            phases), its peak RSS, and the loss (expected paths never named).
The inotify source cannot watch a tree larger than the user's watch budget
(fs.inotify.max_user_watches); it is not raised here (the machine is shared): such a start is
noted, not measured. The fanotify mark sees the whole file system: what other programs do on it
meanwhile costs the fanotify source CPU too.
"""
from __future__ import annotations

import argparse
import os
import re
import platform
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compare_peers as cp  # noqa: E402  (the harness)

CLK_TCK = os.sysconf("SC_CLK_TCK")
TOPS = 10
BURST_FOLDERS = 1000


def make_peers(args) -> dict[str, cp.Peer]:
    nosnap = {"FW_BENCH_SNAPSHOT": "off"}
    ready = re.compile(rb"^Watching ")
    peers = {
        "raw inotify": cp.Peer("raw inotify", [args.raw], re.compile(rb"^ready: "),
                               cp.parse_inotify),
        "inotify": cp.Peer("inotify", [args.cli, "--backend", "inotify"], ready,
                           cp.parse_foldwatch),
        "inotify, no snapshot": cp.Peer("inotify, no snapshot",
                                        [args.cli_bench, "--backend", "inotify"], ready,
                                        cp.parse_foldwatch, env=nosnap),
        "fanotify": cp.Peer("fanotify", [args.cli, "--backend", "fanotify"], ready,
                            cp.parse_foldwatch),
        "fanotify, no snapshot": cp.Peer("fanotify, no snapshot",
                                         [args.cli_bench, "--backend", "fanotify"], ready,
                                         cp.parse_foldwatch, env=nosnap),
        "auto": cp.Peer("auto", [args.cli], ready, cp.parse_foldwatch),
        "inotifywait": cp.Peer("inotifywait", ["inotifywait", "-m", "-r", "--format", "%e %w%f",
                                               "-e", "create", "-e", "delete", "-e", "modify",
                                               "-e", "moved_from", "-e", "moved_to"],
                               re.compile(rb"^Watches established"), cp.parse_inotify),
    }
    for p in peers.values():
        if shutil.which(p.argv[0]) is None:
            p.missing = f"{p.argv[0]} not found"
        elif "fanotify" in p.name and os.geteuid() != 0:
            p.missing = "a fanotify file system mark needs CAP_SYS_ADMIN (run as root)"
    return peers


def make_tree(root: str, folders: int) -> None:
    shutil.rmtree(root, ignore_errors=True)
    for d in cp.tree_folders(root, folders, TOPS):
        os.mkdir(d)


def watch_budget() -> int:
    return int(cp.read_text("/proc/sys/fs/inotify/max_user_watches"))


class Bench:
    def __init__(self, args):
        self.args = args
        self.peers = make_peers(args)
        self.rows: list[dict] = []
        self.notes: list[str] = []

    def note(self, text: str) -> None:
        self.notes.append(text)
        print("  note: " + text, file=sys.stderr, flush=True)

    def start(self, name: str, root: str, cap_s: float) -> cp.Proc | None:
        proc = cp.Proc(self.peers[name], root)
        if proc.wait_ready(cap_s):
            return proc
        proc.stop()
        self.note(f"{name}: no ready line within {cap_s:.0f} s: {proc.said()[:160]}")
        return None

    def burst(self, proc: cp.Proc, root: str, row: dict) -> None:
        files = [f.encode() for f in cp.burst_files(root, self.args.burst_files, BURST_FOLDERS)]
        expected = {"create": set(files), "rename": set(files) | {f + b".mv" for f in files},
                    "delete": {f + b".mv" for f in files}}
        cpu, named, peak = 0.0, 0, 0
        for phase in ("create", "rename", "delete"):
            ticks0 = proc.ticks()
            proc.reset_hwm()
            subprocess.run([sys.executable, cp.__file__, "--ops", phase, root,
                            str(self.args.burst_files), str(BURST_FOLDERS)], check=True,
                           capture_output=True)
            got, _ = cp.await_paths(proc, expected[phase], quiet_s=2.0, cap_s=120)
            cpu += (proc.ticks() - ticks0) / CLK_TCK
            named += got
            peak = max(peak, proc.hwm_kb())
        wanted = sum(len(e) for e in expected.values())
        row["cpu_per_100k"] = cpu / 3 * 100000 / self.args.burst_files
        row["peak_mb"] = peak / 1024
        row["loss_pct"] = 100 * (1 - named / wanted)

    def tree(self, folders: int) -> None:
        root = os.path.join(self.args.scratch, f"large-{folders}")
        print(f"== {folders:,} folders: making {root}", file=sys.stderr, flush=True)
        t0 = time.monotonic()
        make_tree(root, folders)
        print(f"   made in {time.monotonic() - t0:.0f} s", file=sys.stderr, flush=True)
        names = list(self.peers)
        if folders > 50000:
            names.remove("raw inotify")
        try:
            for name in names:
                if self.peers[name].missing:
                    continue
                if folders > watch_budget() and name in ("inotify", "inotify, no snapshot",
                                                         "inotifywait", "raw inotify"):
                    self.note(f"{name} on {folders:,} folders: not run, more folders than "
                              f"fs.inotify.max_user_watches ({watch_budget():,})")
                    continue
                self.one(name, root, folders)
        finally:
            t0 = time.monotonic()
            shutil.rmtree(root, ignore_errors=True)
            print(f"   deleted in {time.monotonic() - t0:.0f} s", file=sys.stderr, flush=True)

    def one(self, name: str, root: str, folders: int) -> None:
        proc = self.start(name, root, cap_s=600)
        if not proc:
            return
        row = {"folders": folders, "program": name,
               "ready_s": (proc.ready_t - proc.t_spawn) / 1e9,
               "ready_cpu_s": proc.ready_ticks / CLK_TCK, "ready_rss_mb": proc.ready_rss_kb / 1024}
        said = proc.said()
        if "fanotify" in said and name == "auto":
            row["program"] = "auto (handed to fanotify)"
        # The snapshot's walk of a large tree goes on after the ready line without it: its
        # cost is not the burst's.
        cp.settle(proc, 1.0, cap_s=120)
        if name != "raw inotify" or self.args.burst_raw:
            self.burst(proc, root, row)
        proc.stop()
        print(f"  {row['program']:28s} ready {row['ready_s']:.3f} s, RSS "
              f"{row['ready_rss_mb']:.1f} MB, CPU/100k {row.get('cpu_per_100k', float('nan')):.2f}"
              f" s, loss {row.get('loss_pct', float('nan')):.2f} %", file=sys.stderr, flush=True)
        self.rows.append(row)

    def report(self, command: str) -> str:
        def f(row, key, fmt):
            return format(row[key], fmt) if key in row else "–"
        lines = [
            f"Machine: {platform.node()}, Linux {platform.release()}, {os.cpu_count()} cores; "
            f"scratch on {self.fs()}; "
            f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}.",
            f"Command: `{command}` (one start per program and tree; the burst is "
            f"{self.args.burst_files:,} files over {BURST_FOLDERS:,} folders).", "",
            "| folders | program | ready | CPU to ready | RSS at ready | CPU per 100,000 changes "
            "| peak RSS in the burst | loss |",
            "|---:|---|---:|---:|---:|---:|---:|---:|"]
        for r in self.rows:
            lines.append(f"| {r['folders']:,} | {r['program']} | {r['ready_s'] * 1000:.0f} ms "
                         f"| {r['ready_cpu_s']:.2f} s | {r['ready_rss_mb']:.1f} MB "
                         f"| {f(r, 'cpu_per_100k', '.2f')} s | {f(r, 'peak_mb', '.1f')} MB "
                         f"| {f(r, 'loss_pct', '.2f')} % |")
        lines += [""] + [f"- {n}" for n in self.notes]
        return "\n".join(lines) + "\n"

    def fs(self) -> str:
        return subprocess.run(["stat", "-f", "-c", "%T", self.args.scratch], capture_output=True,
                              text=True).stdout.strip()


def main(argv: list[str]) -> int:
    build = os.path.join(cp.REPO, "build", "bench")
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", help="the Markdown table (also printed)")
    ap.add_argument("--million", action="store_true", help="also 1,000,001 folders")
    ap.add_argument("--sizes", default="20001,100001", help="folders of the trees, ',' between")
    ap.add_argument("--burst-files", type=int, default=100000)
    ap.add_argument("--burst-raw", action="store_true", help="the burst for the raw baseline too")
    ap.add_argument("--cli", default=os.path.join(build, "bin", "foldwatch-cli"))
    ap.add_argument("--cli-bench", default=os.path.join(build, "bin", "foldwatch-cli-bench"))
    ap.add_argument("--raw", default=os.path.join(build, "bench", "fw_raw_inotify"))
    ap.add_argument("--scratch", default=os.path.join(build, "large-scratch"))
    ap.add_argument("--only", help="programs, ',' between them")
    a = ap.parse_args(argv)
    os.makedirs(a.scratch, exist_ok=True)
    bench = Bench(a)
    if a.only:
        keep = a.only.split(",")
        for name in list(bench.peers):
            if name not in keep:
                del bench.peers[name]
    sizes = [int(s) for s in a.sizes.split(",") if s] + ([1000001] if a.million else [])
    for folders in sizes:
        bench.tree(folders)
    text = bench.report(" ".join(["bench/large_trees.py"] + argv))
    print(text)
    if a.out:
        with open(a.out, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
