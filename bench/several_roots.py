#!/usr/bin/env python3
"""Several folders against one: the same 20,000 folders watched as ten roots of 2,000 folders
each and as one root above them, alternated in one run. For each: time to the ready line, peak
RSS, and the CPU of a burst of files made in every root (from the ready line until every change
is listed).

    bench/several_roots.py [--cli build/bench/bin/foldwatch-cli] [--runs 7] [--tree /tmp/fw-roots]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import time


def make_tree(base):
    if os.path.isdir(base):
        return
    for r in range(10):
        for i in range(40):
            for j in range(49):
                os.makedirs(f"{base}/r{r}/d{i}/e{j}", exist_ok=True)


def run(cli, roots, burst_dirs, files_per_dir):
    proc = subprocess.Popen([cli, *roots, "-x", "", "--time", "epoch"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, bufsize=1)
    ready = proc.stderr.readline()
    m = re.search(r"ready in (\d+) ms", ready)
    ready_ms = int(m.group(1)) if m else None
    before = os.times()
    with open(f"/proc/{proc.pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu_ready = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    want = 0
    for d in burst_dirs:
        for k in range(files_per_dir):
            open(f"{d}/burst{k}", "w").close()
            want += 1
    seen = 0
    while seen < want:
        line = proc.stdout.readline()
        if not line:
            break
        if "\tAdded\t" in line and "/burst" in line:
            seen += 1
    proc.terminate()
    _, status, usage = os.wait4(proc.pid, 0)
    for d in burst_dirs:
        for k in range(files_per_dir):
            os.unlink(f"{d}/burst{k}")
    cpu_total = usage.ru_utime + usage.ru_stime
    return ready_ms, usage.ru_maxrss / 1024, cpu_total - cpu_ready, seen == want


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", default="build/bench/bin/foldwatch-cli")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--tree", default="/tmp/fw-roots")
    a = ap.parse_args()
    make_tree(a.tree)
    ten = [f"{a.tree}/r{r}" for r in range(10)]
    burst = [f"{a.tree}/r{r}/d{i}" for r in range(10) for i in range(4)]
    results = {"one root": [], "ten roots": []}
    for _ in range(a.runs):
        for name, roots in (("one root", [a.tree]), ("ten roots", ten)):
            results[name].append(run(a.cli, roots, burst, 250))
    print("| watched | ready ms | RSS MB | burst CPU s (10,000 files) | all listed |")
    print("|---|---|---|---|---|")
    med = {}
    for name, rows in results.items():
        ready = statistics.median(r[0] for r in rows)
        rss = statistics.median(r[1] for r in rows)
        cpu = statistics.median(r[2] for r in rows)
        med[name] = (ready, rss, cpu)
        print(f"| {name} | {ready:.0f} | {rss:.1f} | {cpu:.3f} | {all(r[3] for r in rows)} |")
    o, t = med["one root"], med["ten roots"]
    print(f"| ratio ten/one | {t[0] / o[0]:.2f}x | {t[1] / o[1]:.2f}x | {t[2] / o[2]:.2f}x | |")


if __name__ == "__main__":
    main()
