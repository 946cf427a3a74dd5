#!/usr/bin/python3
"""SNMP engine against net-snmp's tools on one snmpd, in the same run.

Starts a throw-away snmpd (tests/integration/snmp/snmpd_agent.py) and times, for each case,
the engine (through build/tests/snmp-probe) and the net-snmp tool doing the same work:

  walks   snmpbulkwalk -Cr25 of 1.3.6.1.2.1 and of the interface table, v2c and v3 authPriv
  GETs    repeated v3 authPriv (SHA-256/AES) GETs of sysName.0, the engine's console lines
          read live by this script (the target row) and written to a file

and against net-snmp's library with one long-lived session (build/bench/bench_snmp_libref,
a small C program on libsnmp): the fair reference for the warm engine, since neither side
pays a process start, discovery or key derivation per operation. Its ratio is the target
(at most 1.1).

net-snmp's tools run one process per operation, so each tool figure includes a process
start, engine discovery and key derivation. The engine is shown twice: "warm" is the
engine as the dashboard uses it (one process, engine and keys cached), "cold" is one probe
process per operation like the tools. Runs alternate between the two sides so that the
agent's own caches favour neither. Figures are medians. The ratio is engine time / net-snmp
time (below 1: the engine is faster).

Usage: /usr/bin/python3 bench/snmp/run_snmp_bench.py [--build build] [--repeat N]
"""
import argparse
import contextlib
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "integration" / "snmp"))
from snmpd_agent import AUTH_PASSWORD, PRIV_PASSWORD, SnmpdAgent, parse_tool_output, user_name  # noqa: E402


def timed(argv, env=None, stderr=None):
    """Runs argv; standard error is captured, or goes to the file `stderr` when given."""
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=stderr or subprocess.PIPE, text=True,
                          timeout=600)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        if stderr:
            stderr.seek(0)
        errors = stderr.read().decode(errors="replace") if stderr else done.stderr
        raise SystemExit(f"{' '.join(map(str, argv))} failed:\n{errors[-2000:]}")
    return elapsed, done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--repeat", type=int, default=9, help="walks per side and case")
    parser.add_argument("--gets", type=int, default=100, help="v3 GETs per side")
    parser.add_argument("--libref", default=None,
                        help="the library reference program (default: BUILD/bench/bench_snmp_libref)")
    args = parser.parse_args()
    probe = pathlib.Path(args.build) / "tests" / "snmp-probe"
    if not probe.exists():
        raise SystemExit(f"{probe} is missing: build the snmp_probe target first")
    args.libref = pathlib.Path(args.libref or pathlib.Path(args.build) / "bench" / "bench_snmp_libref")
    if not args.libref.exists():
        raise SystemExit(f"{args.libref} is missing: build the bench_snmp_libref target (libsnmp-dev)")

    with tempfile.TemporaryDirectory() as tmp:
        agent = SnmpdAgent(tmp).start()
        try:
            run(agent, probe, args)
        finally:
            agent.stop()


def run(agent, probe, args):
    auth, priv = "SHA-256", "AES"
    tool_v2c = ["-v2c", "-c", agent.community]
    tool_v3 = agent.v3_tool_args(auth, priv)
    probe_v2c = ["-c", agent.community]
    probe_v3 = ["-v3", "-u", user_name(auth, priv), "-l", "authPriv", "-a", auth, "-A", AUTH_PASSWORD,
                "-x", priv, "-X", PRIV_PASSWORD]
    common = ["--port", str(agent.port), "--timeout", "3000", "--retries", "2"]
    tool_base = ["-m", "", "-On", "-Ox", "-Ot", "-Oe", "-t", "3", "-r", "1"]
    env = agent.env()

    rows = []
    walks = [("walk 1.3.6.1.2.1, v2c", tool_v2c, probe_v2c, "1.3.6.1.2.1"),
             ("walk ifTable, v2c", tool_v2c, probe_v2c, "1.3.6.1.2.1.2.2"),
             ("walk 1.3.6.1.2.1, v3 authPriv", tool_v3, probe_v3, "1.3.6.1.2.1"),
             ("walk ifTable, v3 authPriv", tool_v3, probe_v3, "1.3.6.1.2.1.2.2")]
    for name, tool_args, probe_args, root in walks:
        tool_times, cold_times, counts = [], [], set()
        for _ in range(args.repeat):
            t, out = timed(["snmpbulkwalk", *tool_base, *tool_args, "-Cr25", agent.address, root], env)
            tool_times.append(t)
            tool_count = len(parse_tool_output(out))
            t, out = timed([probe, *probe_args, *common, "walk", "127.0.0.1", root])
            cold_times.append(t)
            result = json.loads(out)
            counts.add((tool_count, len(result["varBinds"])))
        warm = warm_times(probe, [*probe_args, *common, "--repeat", str(args.repeat), "walk", "127.0.0.1", root], name)
        library = library_times(args.libref, [*tool_base, *tool_args, agent.address, "walk", root, str(args.repeat)], env)
        rows.append((name, sorted(counts)[-1], median(tool_times), median(warm), median(cold_times), median(library)))

    oid = "1.3.6.1.2.1.1.5.0"
    tool_times = [timed(["snmpget", *tool_base, *tool_v3, agent.address, oid], env)[0] for _ in range(args.gets)]
    cold_times = [timed([probe, *probe_v3, *common, "get", "127.0.0.1", oid])[0] for _ in range(max(args.gets // 5, 1))]
    warm = warm_times(probe, [*probe_v3, *common, "--repeat", str(args.gets), "get", "127.0.0.1", oid], "GET")
    library = library_times(args.libref, [*tool_base, *tool_v3, agent.address, "get", oid, str(args.gets)], env)
    rows.append(("v3 authPriv GET (SHA-256/AES)", (args.gets, args.gets), median(tool_times), median(warm),
                 median(cold_times), median(library)))
    # The same GETs with the probe's console lines going to a file instead of this script's
    # pipe: each GET prints five lines, and reading them live wakes this process, which then
    # runs on the probe's CPU, for every line. The row above is the target; this one shows the
    # engine's own share.
    with tempfile.TemporaryFile() as console:
        warm_file = warm_times(probe, [*probe_v3, *common, "--repeat", str(args.gets), "get", "127.0.0.1", oid], "GET",
                               stderr=console)
    library = library_times(args.libref, [*tool_base, *tool_v3, agent.address, "get", oid, str(args.gets)], env)
    rows.append(("  the same, console to a file", (args.gets, args.gets), median(tool_times), median(warm_file),
                 median(cold_times), median(library)))
    # Unpinned, a GET's time depends most on whether the client and snmpd happen to share a
    # CPU (0.03-0.05 ms when they do, 0.1 ms and more when they do not), which the machine's
    # load decides run by run. With snmpd, the client and this script on one CPU, both sides
    # pay the same placement and the row compares the builds' work, console read live.
    with one_cpu(agent.proc.pid):
        warm_pinned = warm_times(probe, [*probe_v3, *common, "--repeat", str(args.gets), "get", "127.0.0.1", oid], "GET")
        library = library_times(args.libref, [*tool_base, *tool_v3, agent.address, "get", oid, str(args.gets)], env)
    rows.append(("  the same, all on one CPU", (args.gets, args.gets), median(tool_times), median(warm_pinned),
                 median(cold_times), median(library)))

    print(f"SNMP engine vs net-snmp {subprocess.run(['snmpget', '--version'], capture_output=True, text=True).stderr.strip()}"
          f" on snmpd at {agent.address}; median milliseconds per operation")
    header = (f"{'case':34} {'varbinds (tool/engine)':>22} {'net-snmp':>9} {'engine':>9} {'ratio':>6} {'cold':>9} "
              f"{'ratio':>6} {'library':>9} {'eng/lib':>7}")
    print(header)
    print("-" * len(header))
    for name, (tool_n, engine_n), tool_s, warm_s, cold_s, lib_s in rows:
        print(f"{name:34} {f'{tool_n}/{engine_n}':>22} {tool_s * 1e3:9.3f} {warm_s * 1e3:9.3f} {warm_s / tool_s:6.2f} "
              f"{cold_s * 1e3:9.3f} {cold_s / tool_s:6.2f} {lib_s * 1e3:9.3f} {warm_s / lib_s:7.2f}")


def warm_times(probe, argv, name, stderr=None):
    """Seconds of each call of one probe process that repeats the operation."""
    _, out = timed([probe, *argv], stderr=stderr)
    result = json.loads(out)
    if result["failures"]:
        raise SystemExit(f"{name}: {result['firstError']}")
    return [ms / 1000 for ms in result["timesMs"]]


def library_times(program, argv, env):
    """Seconds of each operation of one long-lived net-snmp library session."""
    _, out = timed([program, *argv], env)
    return [ms / 1000 for ms in json.loads(out)["timesMs"]]


@contextlib.contextmanager
def one_cpu(agent_pid):
    """This process, its children from here on and the agent, on the last CPU this process may use."""
    mine, theirs = os.sched_getaffinity(0), os.sched_getaffinity(agent_pid)
    cpu = {max(mine)}
    os.sched_setaffinity(0, cpu)
    os.sched_setaffinity(agent_pid, cpu)
    try:
        yield
    finally:
        os.sched_setaffinity(agent_pid, theirs)
        os.sched_setaffinity(0, mine)


def median(values):
    return statistics.median(values)


if __name__ == "__main__":
    main()
