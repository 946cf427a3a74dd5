#!/usr/bin/python3
"""The section comparison of two 20,000-line configurations against GNU diff on the same files.

Writes two IOS-style configurations of 20,000 lines each (the newer one with changed
descriptions and VLANs, a few sections added, removed and moved), then times, alternating:

  diff         GNU diff OLD NEW, one process per run (output discarded)
  ours/process bench_config_compare OLD NEW, one process per run: read, compare by sections,
               count line statistics, write the JSON document
  ours/warm    the same work repeated inside one process (as the dashboard does it)

Figures are medians of --repeat runs; the ratio is ours / diff (below 1: ours is faster).

Usage: /usr/bin/python3 bench/reporting/run_compare_bench.py [--build build] [--repeat 21] [--lines 20000]
"""
import argparse
import json
import pathlib
import random
import statistics
import subprocess
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]


def configuration(lines, seed, changed=False):
    rnd = random.Random(seed)
    out = ["Building configuration...", "", "Current configuration : 912345 bytes", "!", "version 15.2",
           "hostname CORE-1", "!"]
    n = 0
    blocks = []
    while sum(len(b) for b in blocks) < lines - 40:
        n += 1
        kind = n % 4
        if kind == 0:
            block = [f"interface GigabitEthernet{n // 48}/{n % 48}", f" description port {n} to rack {n % 40}",
                     f" switchport access vlan {10 + n % 200}", " switchport mode access", " spanning-tree portfast", "!"]
        elif kind == 1:
            block = [f"vlan {n}", f" name VLAN_{n}", "!"]
        elif kind == 2:
            block = [f"ip access-list extended ACL_{n}"] + [f" permit tcp 10.{n % 250}.{i}.0 0.0.0.255 any eq {80 + i}"
                                                             for i in range(6)] + ["!"]
        else:
            block = [f"router bgp {65000 + n}", f" neighbor 192.0.2.{n % 250} remote-as {64512 + n % 100}", "!"]
        blocks.append(block)
    if changed:
        for i, block in enumerate(blocks):
            r = rnd.random()
            if r < 0.02 and len(block) > 2:
                block[1] = block[1] + " (moved)"
            elif r < 0.025:
                blocks[i] = []  # removed
            elif r < 0.03:
                block.insert(len(block) - 1, " shutdown")
        for i in range(20):
            blocks.append([f"interface Loopback{i}", f" ip address 10.255.0.{i} 255.255.255.255", "!"])
        rnd.shuffle(blocks[:200])
    for block in blocks:
        out.extend(block)
    out.append("end")
    return "\n".join(out[:lines - 1] + ["end"]) + "\n"


def timed(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    elapsed = time.perf_counter() - start
    if done.returncode not in (0, 1):
        raise SystemExit(f"{argv[0]} failed: {done.stderr.decode()[-500:]}")
    return elapsed * 1000, done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--repeat", type=int, default=21)
    parser.add_argument("--lines", type=int, default=20000)
    args = parser.parse_args()
    program = pathlib.Path(args.build) / "bench" / "bench_config_compare"
    if not program.exists():
        raise SystemExit(f"{program} is missing: build the bench_config_compare target first")
    with tempfile.TemporaryDirectory() as folder:
        old, new = pathlib.Path(folder, "old.cfg"), pathlib.Path(folder, "new.cfg")
        old.write_text(configuration(args.lines, 1))
        new.write_text(configuration(args.lines, 2, changed=True))
        print(f"files: {len(old.read_text().splitlines())} and {len(new.read_text().splitlines())} lines")
        diffs, ours = [], []
        for _ in range(args.repeat):
            diffs.append(timed(["diff", str(old), str(new)])[0])
            ours.append(timed([str(program), str(old), str(new)])[0])
        _, warm = timed([str(program), str(old), str(new), "--repeat", str(args.repeat)])
        warm = json.loads(warm)
        d, o = statistics.median(diffs), statistics.median(ours)
        print(f"GNU diff (process)          median {d:8.2f} ms")
        print(f"section compare (process)   median {o:8.2f} ms   ratio {o / d:.2f}")
        print(f"section compare (in-process) median {warm['median_ms']:7.2f} ms   ratio {warm['median_ms'] / d:.2f}"
              f"   ({warm['objects']} JSON objects, {warm['json_bytes']} bytes of JSON)")


if __name__ == "__main__":
    main()
