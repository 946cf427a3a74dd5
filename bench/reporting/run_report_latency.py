#!/usr/bin/python3
"""Latency of /api/dashboard and /api/reports?days=30 on a filled switches.db.

Starts the dashboard on a temporary data folder, fills switches.db with --devices devices
and --backups backups spread over the last 30 days (local time, as the backup engine writes
them: mostly successes, some failures, a share with change summaries of every kind), signs
in, warms up, then sends --requests requests to each route one after another on one
keep-alive connection and prints p50, p90, p99 and the worst time. Target: p99 under 50 ms.

With --wrk, and wrk (a Debian package) installed, both routes are then loaded for 10 s by 8
concurrent connections and wrk's p50, p99 and requests per second are printed too.

Usage: /usr/bin/python3 bench/reporting/run_report_latency.py [--build build] [--devices 1000]
       [--backups 10000] [--requests 300]
"""
import argparse
import datetime
import os
import pathlib
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "integration"))

CHANGES = ["Changes: +3 lines added, -1 lines removed, ~1 sections modified\n\n=== SECTION: interface Gi0/1 ===",
           "Changes: +1 lines added, -0 lines removed, ~1 sections modified\n\nvlan 30",
           "Changes: +2 lines added\n\nrouter ospf 1", "Changes: +1 lines added\n\nip access-list extended X",
           "Changes: +1 lines added\n\nlogging host 192.0.2.1"]


def fill(db_path, devices, backups):
    rnd = random.Random(7)
    now = datetime.datetime.now()
    con = sqlite3.connect(db_path)
    con.executemany("INSERT INTO switches (id, name, ip, username, password, device_type, backup_options) "
                    "VALUES (?,?,?,?,?,?,?)",
                    [(i, f"sw-{i:04d}", f"10.{i // 250}.{i % 250}.1", "u", "p",
                      rnd.choice(["cisco_ios", "cisco_nxos", "juniper_junos", "arista_eos"]),
                      '{"exclude_from_backup":true}' if i % 50 == 0 else '{"running":true}')
                     for i in range(1, devices + 1)])
    rows = []
    for _ in range(backups):
        stamp = (now - datetime.timedelta(seconds=rnd.uniform(0, 30 * 86400))).strftime("%Y-%m-%d %H:%M:%S")
        failed = rnd.random() < 0.08
        change = None if failed else rnd.choice([None, "No changes detected", "No changes detected"] + CHANGES)
        rows.append((rnd.randint(1, devices), stamp, "FAILED" if failed else "SUCCESS", change))
    con.executemany("INSERT INTO backups (switch_id, timestamp, status, changes_detected) VALUES (?,?,?,?)", rows)
    con.commit()
    con.close()


def percentiles(samples):
    s = sorted(samples)
    pick = lambda q: s[min(len(s) - 1, int(q * len(s)))]  # noqa: E731
    return pick(0.5), pick(0.9), pick(0.99), s[-1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--devices", type=int, default=1000)
    parser.add_argument("--backups", type=int, default=10000)
    parser.add_argument("--requests", type=int, default=300)
    parser.add_argument("--wrk", action="store_true", help="also load both routes with wrk (8 connections, 10 s)")
    args = parser.parse_args()
    import harness
    bin_dir = pathlib.Path(args.build) / "bin"
    with tempfile.TemporaryDirectory() as folder:
        program_data = pathlib.Path(folder)
        dash = harness.start_dashboard(program_data, bin_dir=bin_dir)
        try:
            fill(dash.data_folder / "switches.db", args.devices, args.backups)
            session = harness.login(dash)
            print(f"{args.devices} devices, {args.backups} backups over 30 days")
            for path in ("/api/dashboard", "/api/reports?days=30", "/api/dashboard?days=30", "/api/reports"):
                url = dash.url + path
                for _ in range(10):
                    assert session.get(url, timeout=30).json()["success"] is True
                times = []
                for _ in range(args.requests):
                    start = time.perf_counter()
                    reply = session.get(url, timeout=30)
                    times.append((time.perf_counter() - start) * 1000)
                    assert reply.status_code == 200
                p50, p90, p99, worst = percentiles(times)
                print(f"{path:26s} p50 {p50:6.1f} ms  p90 {p90:6.1f} ms  p99 {p99:6.1f} ms  max {worst:6.1f} ms"
                      f"  ({len(reply.content)} bytes)")
            if shutil.which("wrk") and args.wrk:
                token = session.cookies.get("session_token")
                for path in ("/api/dashboard", "/api/reports?days=30"):
                    done = subprocess.run(["wrk", "-t2", "-c8", "-d10s", "--latency", "-H",
                                           f"Cookie: session_token={token}", dash.url + path],
                                          capture_output=True, text=True, timeout=120)
                    lines = [l for l in done.stdout.splitlines() if "Requests/sec" in l or l.strip().startswith("99%")
                             or l.strip().startswith("50%")]
                    print(f"wrk 8 connections {path}: " + "; ".join(l.strip() for l in lines))
        finally:
            dash.stop()


if __name__ == "__main__":
    main()
