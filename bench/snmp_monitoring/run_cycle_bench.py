#!/usr/bin/python3
"""One poll cycle over 50 devices (45 snmpsim agents, 5 silent peers) against the same requests
sent with net-snmp's tools in parallel.

snmpsimd serves 45 recordings on 45 loopback ports from one process (each a host with one
interface); 5 UDP sockets never answer. Every device has a usable capability record (no
discovery). The silent devices sit one in each of five batches (positions 4, 14, 24, 34, 44),
as they would in an address book sorted by name.

  cycle        build/tests/snmp-poller cycle: the poller's own cycle, 5 devices at a time with
               100 ms between batches, store writes included; the first cycle of a process is
               an inventory and neighbour cycle, the others are plain device polls.
  tools batch  per device the requests of one poll (system group, CPU, memory, ifNumber, the
               ifEntry walk, ifHighSpeed, ifAlias and the counters of its interface) with
               snmpget / snmpbulkwalk, one process per request, in the same batches of five
               devices with 100 ms between batches; a silent device gets the system GET with a
               2 s wait and the interface walk with a 5 s wait, no retry, as the poll does.
  tools all    the same 50 request sequences all at once (the tools' best case).

Figures in milliseconds (median over --repeat cycles).

Usage: /usr/bin/python3 bench/snmp_monitoring/run_cycle_bench.py [--build build] [--repeat N] [--silent N]
(--silent 0: 50 answering agents, where the poll's own cost shows.)
"""
import argparse
import concurrent.futures
import json
import os
import pathlib
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "integration" / "snmp"))
from snmpsim_agent import SnmpsimAgent  # noqa: E402

CPU_OID = "1.3.6.1.2.1.25.3.3.1.2.1"
UCD_TOTAL, UCD_AVAIL = "1.3.6.1.4.1.2021.4.5.0", "1.3.6.1.4.1.2021.4.6.0"
SYSTEM = [f"1.3.6.1.2.1.1.{i}.0" for i in range(1, 7)]
COUNTERS = ["1.3.6.1.2.1.2.2.1.{}.1".format(c) for c in (10, 16, 14, 20, 13, 19)] + \
    ["1.3.6.1.2.1.31.1.1.1.6.1", "1.3.6.1.2.1.31.1.1.1.10.1"]
DEVICES = 50


def recording(name):
    return [
        ("1.3.6.1.2.1.1.1.0", 4, f"Linux {name} 6.1"), ("1.3.6.1.2.1.1.2.0", 6, "1.3.6.1.4.1.8072.3.2.10"),
        ("1.3.6.1.2.1.1.3.0", 67, 4242424), ("1.3.6.1.2.1.1.4.0", 4, "ops"), ("1.3.6.1.2.1.1.5.0", 4, name),
        ("1.3.6.1.2.1.1.6.0", 4, "lab"), ("1.3.6.1.2.1.2.1.0", 2, 1),
        ("1.3.6.1.2.1.2.2.1.1.1", 2, 1), ("1.3.6.1.2.1.2.2.1.2.1", 4, "eth0"), ("1.3.6.1.2.1.2.2.1.3.1", 2, 6),
        ("1.3.6.1.2.1.2.2.1.5.1", 66, 1000000000), ("1.3.6.1.2.1.2.2.1.6.1", "4x", "001122334455"),
        ("1.3.6.1.2.1.2.2.1.7.1", 2, 1), ("1.3.6.1.2.1.2.2.1.8.1", 2, 1),
        ("1.3.6.1.2.1.2.2.1.10.1", 65, 123456), ("1.3.6.1.2.1.2.2.1.16.1", 65, 654321),
        ("1.3.6.1.2.1.31.1.1.1.6.1", 70, 123456), ("1.3.6.1.2.1.31.1.1.1.10.1", 70, 654321),
        ("1.3.6.1.2.1.31.1.1.1.15.1", 66, 1000), ("1.3.6.1.2.1.31.1.1.1.18.1", 4, "uplink"),
        (CPU_OID, 2, 7), (UCD_TOTAL, 2, 1000000), (UCD_AVAIL, 2, 600000),
    ]


def tool_sequence(port, community, silent):
    common = ["-m", "", "-On", "-r", "0", "-v2c", "-c", community, f"127.0.0.1:{port}"]
    if silent:
        return [["snmpget", "-t", "2"] + common + SYSTEM, ["snmpbulkwalk", "-t", "5"] + common + ["1.3.6.1.2.1.2.2.1"]]
    common = ["-t", "5"] + common
    return [["snmpget"] + common + SYSTEM, ["snmpget"] + common + [CPU_OID],
            ["snmpget"] + common + [UCD_TOTAL, UCD_AVAIL], ["snmpget"] + common + ["1.3.6.1.2.1.2.1.0"],
            ["snmpbulkwalk"] + common + ["1.3.6.1.2.1.2.2.1"],
            ["snmpget"] + common + ["1.3.6.1.2.1.31.1.1.1.15.1"], ["snmpget"] + common + ["1.3.6.1.2.1.31.1.1.1.18.1"],
            ["snmpget"] + common + COUNTERS]


def run_sequence(sequence, env):
    for argv in sequence:
        subprocess.run(argv, env=env, capture_output=True, timeout=60)


def tools_cycle(sequences, env, batch):
    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(sequences)) as pool:
        for i in range(0, len(sequences), batch):
            list(pool.map(lambda s: run_sequence(s, env), sequences[i:i + batch]))
            if batch < len(sequences) and i + batch < len(sequences):
                time.sleep(0.1)
    return (time.perf_counter() - start) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--silent", type=int, default=5, help="silent devices, one per batch from the first")
    args = parser.parse_args()
    silent_at = tuple(4 + 10 * i for i in range(args.silent))
    poller = pathlib.Path(args.build) / "tests" / "snmp-poller"
    if not poller.exists():
        raise SystemExit(f"{poller} is missing: build the snmp_poller target first")
    names = [f"d{i:02}" for i in range(DEVICES) if i not in silent_at]
    agent = SnmpsimAgent({n: recording(n) for n in names}).start()
    peers = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in silent_at]  # bound, never answering
    for p in peers:
        p.bind(("127.0.0.1", 0))
    try:
        with tempfile.TemporaryDirectory() as tmp:
            folder = pathlib.Path(tmp)
            db_path, config = folder / "snmp.db", folder / "snmp_config.json"
            config.write_text(json.dumps({"version": "v2c"}))
            env = dict(os.environ, PROGRAMDATA=str(folder), MIBS="", MIBDIRS=str(folder / "no-mibs"),
                       SNMPCONFPATH=str(folder / "no-conf"), SNMP_PERSISTENT_DIR=str(folder / "persist"))
            base = [str(poller), "--db", str(db_path), "--config", str(config)]
            subprocess.run(base + ["init"], env=env, check=True, capture_output=True)
            db = sqlite3.connect(db_path)
            sequences, silent_peers = [], iter(peers)
            for i in range(DEVICES):
                name = f"d{i:02}"
                silent = i in silent_at
                port = next(silent_peers).getsockname()[1] if silent else agent.ports[name]
                community = "public" if silent else name
                dev = db.execute("INSERT INTO snmp_devices (ip, name, snmp_port, snmp_community) "
                                 "VALUES ('127.0.0.1', ?, ?, ?)", (name, port, community)).lastrowid
                db.execute("INSERT INTO snmp_device_capabilities (device_id, discovery_status, cpu_oid, "
                           "cpu_parse_method, mem_total_oid, mem_free_oid, mem_used_oid, mem_parse_method) "
                           "VALUES (?, 'complete', ?, 'direct', ?, ?, '', 'kilobytes')",
                           (dev, CPU_OID, UCD_TOTAL, UCD_AVAIL))
                sequences.append(tool_sequence(port, community, silent))
            db.commit()
            db.close()

            done = subprocess.run(base + ["cycle", "--repeat", str(args.repeat + 1)], env=env, capture_output=True,
                                  text=True, timeout=3600, check=True)
            cycles = json.loads(done.stdout)["elapsedMs"]
            batch = [tools_cycle(sequences, env, 5) for _ in range(args.repeat)]
            everything = [tools_cycle(sequences, env, DEVICES) for _ in range(args.repeat)]
            plain, tb, ta = statistics.median(cycles[1:]), statistics.median(batch), statistics.median(everything)
            print(f"{f'50 devices, {args.silent} silent':<24}{'ms':>10}{'cycle/this':>12}")
            print(f"{'cycle (first)':<24}{cycles[0]:>10.0f}")
            print(f"{'cycle':<24}{plain:>10.0f}")
            print(f"{'tools batch':<24}{tb:>10.0f}{plain / tb:>12.3f}")
            print(f"{'tools all':<24}{ta:>10.0f}{plain / ta:>12.3f}")
    finally:
        for p in peers:
            p.close()
        agent.cleanup()


if __name__ == "__main__":
    main()
