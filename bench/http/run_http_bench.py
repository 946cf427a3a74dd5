#!/usr/bin/python3
"""The dashboard under concurrent load, against a bare cpp-httplib server in the same run.

Seeds a fresh data folder (1,000 devices, 10,000 backups with their files in the last six
days, one users.db account), starts the dashboard of each build given and the bare server
(build/bench/bench_bare_http), and drives them with wrk. Every figure is a ratio to a
reference measured in the same run, so the load other programs put on the machine cancels
out as far as it can; each case runs --repeat times and the median is printed.

  users/current     requests/s of GET /api/users/current for a users.db session at 16 and 64
                    connections / the bare server's at the same connections   (target >= 0.8)
  network-devices   requests/s at 16 connections / at 1 connection             (target >= 3)
                    p99 at 1 connection                                        (target < 10 ms)
  backup-history    p50 of GET /api/backup-history at 1 connection / the time of its page
                    query with LIMIT on a fresh connection                     (target <= 2)
  memory            RSS after the load above and 10 s idle                     (target < 100 MB)
  admin sign-ins    built-in administrator sign-ins/s in the last of four runs / in the first
                                                                               (target ~ 1)
  users.db sign-ins sign-ins/s with 4 clients / PBKDF2 hashes/s on 4 threads   (target >= 0.85)
  start-up          fresh data folder to first HTTP answer / the bare server's (target <= 2)

Usage: /usr/bin/python3 bench/http/run_http_bench.py [--build build] [--before OTHER_BUILD]
                                                       [--repeat 3] [--seconds 5]
With --before, the same cases run against that build's dashboard too (the "before" column).
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

import requests

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "integration"))
from harness import ADMIN_PASSWORD, Program, base_env, free_port, start_dashboard, wait_for_http  # noqa: E402

USER, USER_PASSWORD = "benchviewer", "Bench-Viewer-7731!"
PBKDF2_ROUNDS = 10000  # as the dashboard hashes users.db passwords


# ---- seeding ----------------------------------------------------------------------------

def seed(program_data, build):
    """Creates the schema with one start of the dashboard, then fills it directly."""
    dash = start_dashboard(program_data, bin_dir=build / "bin")
    dash.stop()
    folder = program_data / "Velmora"
    main_db = folder / "switches.db"
    files = folder / "bench_configs"
    files.mkdir()
    db = sqlite3.connect(main_db)
    db.executemany("INSERT INTO switches (id, name, ip, username, password, device_type) VALUES (?, ?, ?, 'u', 'p', "
                   "'cisco_ios')",
                   [(i, f"bench-sw-{i:04d}", f"10.{i // 250}.{i % 250}.1") for i in range(1, 1001)])
    config = "".join(f"interface GigabitEthernet1/0/{n}\n description bench port {n}\n!\n" for n in range(40))
    rows = []
    now = time.time()
    for b in range(10000):
        path = files / f"backup_{b:05d}.txt"
        path.write_text(config)
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(now - 6 * 86400 * b / 10000 - 60))
        rows.append((b % 1000 + 1, stamp, "SUCCESS" if b % 10 else "FAILED", "SUCCESS", str(path),
                     "Changes: No changes detected"))
    db.executemany("INSERT INTO backups (switch_id, timestamp, status, running_config_status, running_config_file, "
                   "changes_detected) VALUES (?, ?, ?, ?, ?, ?)", rows)
    db.commit()
    db.close()
    users = sqlite3.connect(folder / "users.db")
    salt = "benchsalt"
    digest = hashlib.pbkdf2_hmac("sha256", USER_PASSWORD.encode(), salt.encode(), PBKDF2_ROUNDS).hex()
    users.execute("INSERT INTO users (username, email, password_hash, salt, role) VALUES (?, 'b@example.org', ?, ?, "
                  "'viewer')", (USER, digest, salt))
    users.commit()
    users.close()
    return main_db


def page_query_seconds(main_db, repeat):
    """Median time of the backup-history page query with LIMIT, each run on a fresh connection.

    A fresh connection per run starts with an empty page cache, as each sqlite3 shell process
    did; the shell's own timer prints whole milliseconds, too coarse for a query this short."""
    sql = ("SELECT b.id, s.name, s.ip, b.timestamp, b.status, b.changes_detected, b.running_config_file, "
           "b.startup_config_file, b.vlan_config_file, s.id, b.running_config_status, b.startup_config_status, "
           "s.device_type FROM backups b JOIN switches s ON b.switch_id = s.id WHERE b.timestamp >= "
           "datetime('now', 'localtime', '-7.0 days') AND (s.backup_options IS NULL OR (s.backup_options NOT LIKE "
           "'%\"exclude_from_backup\":true%' AND s.backup_options NOT LIKE '%\"exclude_from_backup\": true%')) "
           "ORDER BY b.timestamp DESC, b.id DESC LIMIT 50 OFFSET 0")
    times = []
    for _ in range(max(repeat, 21)):
        connection = sqlite3.connect(main_db)
        try:
            started = time.perf_counter()
            rows = connection.execute(sql).fetchall()
            times.append(time.perf_counter() - started)
        finally:
            connection.close()
        assert len(rows) == 50, len(rows)
    return statistics.median(times)


# ---- load -------------------------------------------------------------------------------

def wrk(url, connections, seconds, cookie=None, script=None):
    """requests/s and latency percentiles (ms) of one wrk run."""
    threads = min(connections, 8)
    argv = ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--latency", "--timeout", "10s"]
    if cookie:
        argv += ["-H", f"Cookie: session_token={cookie}"]
    if script:
        argv += ["-s", str(script)]
    out = subprocess.run(argv + [url], capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([0-9.]+)", out).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    if errors:
        raise SystemExit(f"wrk {url}: {errors.group(1)} failed answers\n{out}")

    def percentile(p):
        m = re.search(rf"\s{p}%\s+([0-9.]+)(us|ms|s)\b", out)
        value, unit = float(m.group(1)), m.group(2)
        return value / 1000 if unit == "us" else value * 1000 if unit == "s" else value
    return rps, percentile(50), percentile(99)


def login_script(folder, username, password):
    path = folder / f"login_{username}.lua"
    body = json.dumps({"username": username, "password": password}).replace("\\", "\\\\").replace('"', '\\"')
    path.write_text('wrk.method = "POST"\nwrk.headers["Content-Type"] = "application/json"\n'
                    f'wrk.body = "{body}"\n')
    return path


def rss_mb(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def pbkdf2_rate(threads, seconds=3):
    """PBKDF2-SHA256 hashes/s on `threads` threads (hashlib releases the GIL)."""
    def work():
        n, end = 0, time.monotonic() + seconds
        while time.monotonic() < end:
            hashlib.pbkdf2_hmac("sha256", b"password", b"salt-salt-salt", PBKDF2_ROUNDS)
            n += 1
        return n
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        return sum(pool.map(lambda _: work(), range(threads))) / seconds


def startup_seconds(argv, env, port, path):
    """Seconds from the launch to the first HTTP answer, polled every 2 ms."""
    started = time.perf_counter()
    program = Program(argv, env)
    try:
        while time.perf_counter() - started < 60:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                    s.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
                    if s.recv(16).startswith(b"HTTP/1.1"):
                        return time.perf_counter() - started
            except OSError:
                pass
            time.sleep(0.002)
        raise SystemExit(f"{argv[0]} did not answer within 60 s")
    finally:
        program.stop()


def bench_build(name, build, bare_port, args, tmp):
    """Every case of one build's dashboard; returns {figure: [values]}."""
    figures = {}

    def add(key, value):
        figures.setdefault(key, []).append(value)

    program_data = tmp / f"{name}-data"
    program_data.mkdir()
    main_db = seed(program_data, build)
    dash = start_dashboard(program_data, bin_dir=build / "bin")
    bare = f"http://127.0.0.1:{bare_port}/api/bare"
    try:
        r = requests.post(dash.url + "/api/login", json={"username": USER, "password": USER_PASSWORD}, timeout=30)
        assert r.json()["success"], r.text
        cookie = r.cookies["session_token"]
        for _ in range(args.repeat):
            for c in (16, 64):
                ours = wrk(dash.url + "/api/users/current", c, args.seconds, cookie)[0]
                ref = wrk(bare, c, args.seconds)[0]
                add(f"users/current c{c} / bare", ours / ref)
            one = wrk(dash.url + "/api/network-devices", 1, args.seconds, cookie)
            sixteen = wrk(dash.url + "/api/network-devices", 16, args.seconds, cookie)
            add("network-devices c16 / c1", sixteen[0] / one[0])
            add("network-devices p50 c1 (ms)", one[1])
            add("network-devices p99 c1 (ms)", one[2])
            history = wrk(dash.url + "/api/backup-history?days=7&page=1&pageSize=50", 1, args.seconds, cookie)
            reference_ms = page_query_seconds(main_db, 1) * 1000
            add("backup-history p50 / sqlite3 LIMIT", history[1] / reference_ms)
            add("backup-history p50 c1 (ms)", history[1])
            add("backup-history sqlite3 LIMIT (ms)", reference_ms)
            wrk(dash.url + "/api/backup-history?days=7&page=1&pageSize=50", 64, args.seconds, cookie)
        time.sleep(10)
        add("RSS after load + 10 s idle (MB)", rss_mb(dash.program.proc.pid))

        admin = login_script(tmp, "admin", ADMIN_PASSWORD)
        runs = [wrk(dash.url + "/api/login", 4, args.seconds, script=admin)[0] for _ in range(4)]
        add("admin sign-ins last / first run", runs[-1] / runs[0])
        viewer = login_script(tmp, USER, USER_PASSWORD)
        for _ in range(args.repeat):
            ours = wrk(dash.url + "/api/login", 4, args.seconds, script=viewer)[0]
            add("users.db sign-ins / PBKDF2 (4 clients)", ours / pbkdf2_rate(4))
    finally:
        dash.stop()

    for i in range(args.repeat):
        fresh = tmp / f"{name}-fresh-{i}"
        fresh.mkdir()
        port = free_port()
        ours = startup_seconds([str(build / "bin" / "dashboard")], base_env(fresh, VELMORA_HTTP_PORT=port), port, "/")
        port = free_port()
        ref = startup_seconds([str(args.bare), str(port)], dict(os.environ), port, "/api/bare")
        add("start-up fresh / bare", ours / ref)
        add("start-up fresh (ms)", ours * 1000)
        add("start-up bare (ms)", ref * 1000)
    return figures


TARGETS = {
    "users/current c16 / bare": ">= 0.8",
    "users/current c64 / bare": ">= 0.8",
    "network-devices c16 / c1": ">= 3",
    "network-devices p50 c1 (ms)": "-",
    "network-devices p99 c1 (ms)": "< 10",
    "backup-history p50 / sqlite3 LIMIT": "<= 2",
    "backup-history p50 c1 (ms)": "-",
    "backup-history sqlite3 LIMIT (ms)": "-",
    "RSS after load + 10 s idle (MB)": "< 100",
    "admin sign-ins last / first run": "~ 1",
    "users.db sign-ins / PBKDF2 (4 clients)": ">= 0.85",
    "start-up fresh / bare": "<= 2",
    "start-up fresh (ms)": "-",
    "start-up bare (ms)": "-",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--before", default=None, help="a build of the code before the change, measured too")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=5, help="length of each wrk run")
    args = parser.parse_args()
    if not shutil.which("wrk"):
        raise SystemExit("wrk is missing (apt-get install wrk)")
    build = pathlib.Path(args.build)
    args.bare = build / "bench" / "bench_bare_http"
    if not args.bare.exists():
        raise SystemExit(f"{args.bare} is missing: build the bench_bare_http target first")
    builds = [("after", build)]
    if args.before:
        builds.insert(0, ("before", pathlib.Path(args.before)))

    bare_port = free_port()
    bare = Program([str(args.bare), str(bare_port)], dict(os.environ))
    results = {}
    try:
        wait_for_http(f"http://127.0.0.1:{bare_port}/api/bare")
        with tempfile.TemporaryDirectory() as tmp:
            for name, path in builds:
                results[name] = bench_build(name, path, bare_port, args, pathlib.Path(tmp))
    finally:
        bare.stop()

    names = [n for n, _ in builds]
    print(f"HTTP bench: medians of {args.repeat} runs of {args.seconds} s; ratios to references measured in this run")
    header = f"{'figure':42} " + " ".join(f"{n:>9}" for n in names) + f" {'target':>8}"
    print(header)
    print("-" * len(header))
    for key, target in TARGETS.items():
        cells = " ".join(f"{statistics.median(results[n][key]):9.2f}" for n in names)
        print(f"{key:42} {cells} {target:>8}")


if __name__ == "__main__":
    main()
