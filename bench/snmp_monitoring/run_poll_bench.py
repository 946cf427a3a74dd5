#!/usr/bin/python3
"""One complete device poll against net-snmp's tools sending the same requests, on one snmpd.

Starts a throw-away snmpd (tests/integration/snmp/snmpd_agent.py), plants a device whose
capability record is usable (CPU from a fixed object, UCD-SNMP memory) in a fresh snmp.db, and
times for v2c and v3 authPriv (SHA-256/AES):

  poll    build/tests/snmp-poll: system group, CPU, memory, ifNumber, the ifEntry walk, and per
          interface ifHighSpeed, ifAlias and the counters; the store writes included.
          "warm" is one process polling repeatedly (engine and keys cached, as in the
          dashboard); "cold" is one process per poll.
  tools   the same requests with snmpget / snmpbulkwalk, one process per request (each v3 tool
          run discovers the engine and derives its keys again).

Figures are medians in milliseconds; the ratio is poll time / tools time (below 1: faster).

Usage: /usr/bin/python3 bench/snmp_monitoring/run_poll_bench.py [--build build] [--repeat N]
"""
import argparse
import json
import os
import pathlib
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "integration" / "snmp"))
from snmpd_agent import AUTH_PASSWORD, PRIV_PASSWORD, STATIC_ROOT, SnmpdAgent, user_name  # noqa: E402

CPU_OID = f"{STATIC_ROOT}.1.5.0"
UCD_TOTAL, UCD_AVAIL = "1.3.6.1.4.1.2021.4.5.0", "1.3.6.1.4.1.2021.4.6.0"
SYSTEM = [f"1.3.6.1.2.1.1.{i}.0" for i in range(1, 7)]
COUNTERS = ["1.3.6.1.2.1.2.2.1.{}.{{}}".format(c) for c in (10, 16, 14, 20, 13, 19)] + \
    ["1.3.6.1.2.1.31.1.1.1.6.{}", "1.3.6.1.2.1.31.1.1.1.10.{}"]


def run(argv, env=None):
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(map(str, argv))} failed:\n{done.stderr[-2000:]}")
    return (time.perf_counter() - start) * 1000, done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--repeat", type=int, default=15)
    args = parser.parse_args()
    poll = pathlib.Path(args.build) / "tests" / "snmp-poll"
    if not poll.exists():
        raise SystemExit(f"{poll} is missing: build the snmp_poll target first")
    with tempfile.TemporaryDirectory() as tmp:
        agent = SnmpdAgent(pathlib.Path(tmp) / "agent").start()
        try:
            print(f"{'case':<18}{'poll warm':>11}{'poll cold':>11}{'tools':>9}{'warm/tools':>12}{'cold/tools':>12}")
            for v3 in (False, True):
                bench_case(agent, poll, pathlib.Path(tmp), v3, args.repeat)
        finally:
            agent.stop()


def bench_case(agent, poll, tmp, v3, repeat):
    folder = pathlib.Path(tempfile.mkdtemp(dir=tmp))
    db_path, config = folder / "snmp.db", folder / "snmp_config.json"
    config.write_text(json.dumps({"version": "v2c"}))
    env = dict(os.environ, PROGRAMDATA=str(folder))
    base = [str(poll), "--db", str(db_path), "--config", str(config)]
    run(base + ["init"], env)
    user = user_name("SHA-256", "AES")
    db = sqlite3.connect(db_path)
    if v3:
        cur = db.execute("INSERT INTO snmp_devices (ip, name, snmp_port, snmp_version, v3_user, v3_auth_protocol, "
                         "v3_auth_password, v3_priv_protocol, v3_priv_password, v3_security_level) "
                         "VALUES ('127.0.0.1', 'bench', ?, 'v3', ?, 'SHA-256', ?, 'AES', ?, 'authPriv')",
                         (agent.port, user, AUTH_PASSWORD, PRIV_PASSWORD))
    else:
        cur = db.execute("INSERT INTO snmp_devices (ip, name, snmp_port, snmp_community) VALUES ('127.0.0.1', "
                         "'bench', ?, ?)", (agent.port, agent.community))
    dev = cur.lastrowid
    db.execute("INSERT INTO snmp_device_capabilities (device_id, discovery_status, cpu_oid, cpu_parse_method, "
               "mem_total_oid, mem_free_oid, mem_used_oid, mem_parse_method) VALUES (?, 'complete', ?, 'direct', "
               "?, ?, '', 'kilobytes')", (dev, CPU_OID, UCD_TOTAL, UCD_AVAIL))
    db.commit()
    db.close()

    security = (["-v3", "-u", user, "-l", "authPriv", "-a", "SHA-256", "-A", AUTH_PASSWORD, "-x", "AES", "-X",
                 PRIV_PASSWORD] if v3 else ["-v2c", "-c", agent.community])
    common = ["-m", "", "-On", "-t", "5", "-r", "0"] + security + [agent.address]
    _, walk = run(["snmpbulkwalk"] + common + ["1.3.6.1.2.1.2.2.1.1"], agent.env())
    indexes = [line.split(" = ")[0].rsplit(".", 1)[1] for line in walk.splitlines() if line.startswith(".")]
    requests = [["snmpget"] + common + SYSTEM, ["snmpget"] + common + [CPU_OID],
                ["snmpget"] + common + [UCD_TOTAL, UCD_AVAIL], ["snmpget"] + common + ["1.3.6.1.2.1.2.1.0"],
                ["snmpbulkwalk"] + common + ["1.3.6.1.2.1.2.2.1"]]
    for i in indexes:
        requests.append(["snmpget"] + common + [f"1.3.6.1.2.1.31.1.1.1.15.{i}"])
        requests.append(["snmpget"] + common + [f"1.3.6.1.2.1.31.1.1.1.18.{i}"])
        requests.append(["snmpget"] + common + [c.format(i) for c in COUNTERS])

    warm, cold, tools = [], [], []
    _, out = run(base + ["--repeat", str(repeat + 1), "device", str(dev)], env)
    warm = json.loads(out)["elapsedMs"][1:]  # the first poll learns the engine and its keys
    for _ in range(repeat):
        cold.append(run(base + ["device", str(dev)], env)[0])
        tools.append(sum(run(argv, agent.env())[0] for argv in requests))
    w, c, t = statistics.median(warm), statistics.median(cold), statistics.median(tools)
    name = ("v3 authPriv" if v3 else "v2c") + f" ({len(indexes)} if)"
    print(f"{name:<18}{w:>11.1f}{c:>11.1f}{t:>9.1f}{w / t:>12.3f}{c / t:>12.3f}")
    print(f"{'':<18}({len(requests)} requests per poll)")


if __name__ == "__main__":
    main()
