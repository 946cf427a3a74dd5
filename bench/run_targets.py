#!/usr/bin/python3
"""Every performance target as a ratio to its reference, for one build or two side by side.

Runs, for each build given, the three benches and gathers their ratios in one table:
  bench/http/run_http_bench.py    the dashboard against a bare cpp-httplib server (wrk)
  build/bench/bench_syslog_load   the receiver against SQLite's ceiling and rsyslog
  bench/snmp/run_snmp_bench.py    the SNMP engine against a long-lived libsnmp session
The references (bare server, SQLite ceiling, rsyslog, libsnmp program) are the ones of
--build, measured in the same run as the figures they divide. Each bench repeats its cases;
this script repeats the syslog and SNMP benches --repeat times and prints medians.

Usage: /usr/bin/python3 bench/run_targets.py [--build build] [--before OTHER_BUILD] [--repeat 3]
       [--skip http,syslog,snmp]
"""
import argparse
import pathlib
import re
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
PYTHON = "/usr/bin/python3"


def run(argv):
    done = subprocess.run([str(a) for a in argv], capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(map(str, argv))} failed:\n{done.stdout[-2000:]}\n{done.stderr[-2000:]}")
    return done.stdout


def http_rows(args, builds):
    argv = [PYTHON, ROOT / "bench" / "http" / "run_http_bench.py", "--build", args.build, "--repeat", args.repeat]
    if args.before:
        argv += ["--before", args.before]
    out = run(argv)
    print(out)
    rows = []
    for line in out.splitlines():
        m = re.match(r"(\S.*?)\s{2,}((?:\s*[0-9.]+){%d})\s+(\S.*)$" % len(builds), line)
        if m and not line.startswith("figure"):
            rows.append((m.group(1), [float(v) for v in m.group(2).split()], m.group(3)))
    return rows


def syslog_rows(args, builds):
    program = pathlib.Path(args.build) / "bench" / "bench_syslog_load"
    stored, cpu, floor = {}, {}, {}
    for name, build in builds:
        for _ in range(args.repeat):
            out = run([program, "--bin", pathlib.Path(build) / "bin", "--count", args.syslog_count])
            print(f"[{name}]\n{out}")
            stored.setdefault(name, []).append(float(re.search(r"\(b\)/\(a\) = ([0-9.]+)", out).group(1)))
            ours = re.search(r"receiver\s+offered\s+2000/s.*CPU\s+([0-9.]+)%", out)
            theirs = re.search(r"rsyslog\s+offered\s+2000/s.*CPU\s+([0-9.]+)%", out)
            if ours and theirs and float(theirs.group(1)) > 0:
                cpu.setdefault(name, []).append(float(ours.group(1)) / float(theirs.group(1)))
            schema = re.search(r"SQLite floor CPU at 2,000 rows/s / rsyslog = ([0-9.]+)", out)
            if schema:
                floor.setdefault(name, []).append(float(schema.group(1)))
    names = [n for n, _ in builds]
    return [("syslog zero-loss stored / SQLite ceiling", [statistics.median(stored[n]) for n in names], ">= 0.95"),
            ("syslog CPU at 2,000 msg/s / rsyslog", [statistics.median(cpu.get(n, [0])) for n in names], "<= 2"),
            ("  SQLite alone at 2,000 rows/s / rsyslog", [statistics.median(floor.get(n, [0])) for n in names], "-")]


SNMP_CASES = {"walk 1.3.6.1.2.1, v2c": "SNMP walk v2c / libsnmp session",
              "walk 1.3.6.1.2.1, v3 authPriv": "SNMP walk v3 authPriv / libsnmp session",
              "v3 authPriv GET (SHA-256/AES)": "SNMP GET v3 authPriv / libsnmp session",
              "  the same, all on one CPU": "  the same, snmpd, client and reader on one CPU"}


def snmp_rows(args, builds):
    libref = pathlib.Path(args.build) / "bench" / "bench_snmp_libref"
    ratios = {}
    for name, build in builds:
        for _ in range(args.repeat):
            out = run([PYTHON, ROOT / "bench" / "snmp" / "run_snmp_bench.py", "--build", build, "--libref", libref])
            print(f"[{name}]\n{out}")
            for line in out.splitlines():
                for case, label in SNMP_CASES.items():
                    if line.startswith(case):
                        ratios.setdefault((label, name), []).append(float(line.split()[-1]))
    names = [n for n, _ in builds]
    return [(label, [statistics.median(ratios[(label, n)]) for n in names], "<= 1.1") for label in SNMP_CASES.values()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--before", default=None)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--syslog-count", type=int, default=20000)
    parser.add_argument("--skip", default="")
    args = parser.parse_args()
    builds = [("after", args.build)]
    if args.before:
        builds.insert(0, ("before", args.before))
    skip = set(filter(None, args.skip.split(",")))
    rows = []
    if "http" not in skip:
        rows += http_rows(args, builds)
    if "syslog" not in skip:
        rows += syslog_rows(args, builds)
    if "snmp" not in skip:
        rows += snmp_rows(args, builds)
    names = [n for n, _ in builds]
    header = f"{'target (medians of ' + str(args.repeat) + ')':44} " + " ".join(f"{n:>9}" for n in names) + \
        f" {'target':>8}"
    print(header)
    print("-" * len(header))
    for label, values, target in rows:
        print(f"{label:44} " + " ".join(f"{v:9.2f}" for v in values) + f" {target:>8}")


if __name__ == "__main__":
    sys.exit(main())
