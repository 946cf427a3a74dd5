"""The poller thread through the snmp-poller driver over a real snmp.db, on an accelerated
clock (every wait lasts a thousandth of its length while the poller's clock counts it whole):
snmpsim endpoints and snmpd that answer, silent peers that do not, and a device with SNMP off.

The driver prints what the thread did as events (what, value, the poller's clock, real time,
the thread's number); the tests read the schedule from them and the outcome from snmp.db.
"""
import json
import os
import pathlib
import socket
import sqlite3
import subprocess
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from snmpd_agent import STATIC_ROOT  # noqa: E402
from snmpsim_agent import V3_USER, SnmpsimAgent  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[3]
BUILD = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build"))
POLLER = BUILD / "tests" / "snmp-poller"

CPU_OID = "1.3.6.1.2.1.25.3.3.1.2.1"
UCD_TOTAL, UCD_AVAIL = "1.3.6.1.4.1.2021.4.5.0", "1.3.6.1.4.1.2021.4.6.0"
IP_ADDR = "1.3.6.1.2.1.4.20.1.1"


def recording(name, addresses=()):
    rows = [
        ("1.3.6.1.2.1.1.1.0", 4, f"Linux {name} 6.1"), ("1.3.6.1.2.1.1.2.0", 6, "1.3.6.1.4.1.8072.3.2.10"),
        ("1.3.6.1.2.1.1.3.0", 67, 4242424), ("1.3.6.1.2.1.1.4.0", 4, "ops"), ("1.3.6.1.2.1.1.5.0", 4, name),
        ("1.3.6.1.2.1.1.6.0", 4, "lab"), ("1.3.6.1.2.1.2.1.0", 2, 1),
        ("1.3.6.1.2.1.2.2.1.1.1", 2, 1), ("1.3.6.1.2.1.2.2.1.2.1", 4, "eth0"),
        ("1.3.6.1.2.1.2.2.1.7.1", 2, 1), ("1.3.6.1.2.1.2.2.1.8.1", 2, 1),
        (CPU_OID, 2, 7), (UCD_TOTAL, 2, 1000000), (UCD_AVAIL, 2, 600000),
    ]
    rows += [(f"{IP_ADDR}.{a}", 64, a) for a in addresses]
    return rows


SIMS = [f"sim{i}" for i in range(7)]


@pytest.fixture(scope="module")
def sims():
    recs = {name: recording(name) for name in SIMS}
    recs["addr"] = recording("addr", ["0.0.0.0", "10.9.0.1", "127.0.0.1", "127.0.0.2", "192.0.2.7"])
    agent = SnmpsimAgent(recs).start()
    yield agent
    agent.cleanup()


class Store:
    def __init__(self, tmp_path, config):
        self.dir = tmp_path
        self.path = tmp_path / "snmp.db"
        self.config = tmp_path / "snmp_config.json"
        self.config.write_text(json.dumps(config))
        self.run("init")

    def run(self, *args, timeout=240):
        if not POLLER.exists():
            pytest.fail(f"{POLLER} is missing: build the snmp_poller target")
        env = dict(os.environ, PROGRAMDATA=str(self.dir))
        done = subprocess.run([str(POLLER), "--db", str(self.path), "--config", str(self.config),
                               "--discovery-timeout", "300", *map(str, args)],
                              capture_output=True, text=True, timeout=timeout, env=env)
        assert done.returncode == 0, done.stderr[-3000:]
        return json.loads(done.stdout)

    def sql(self, sql, params=()):
        db = sqlite3.connect(self.path, timeout=10)
        try:
            db.row_factory = sqlite3.Row
            cur = db.execute(sql, params)
            rows = [dict(r) for r in cur.fetchall()]
            db.commit()
            return rows, cur.lastrowid
        finally:
            db.close()

    def add(self, name, port, community="public", cpu_oid=CPU_OID, **columns):
        columns.update(name=name, ip="127.0.0.1", snmp_port=port, snmp_community=community)
        _, dev = self.sql(f"INSERT INTO snmp_devices ({', '.join(columns)}) VALUES "
                          f"({', '.join('?' * len(columns))})", list(columns.values()))
        # a usable capability record: the poll goes without discovery
        self.sql("INSERT INTO snmp_device_capabilities (device_id, discovery_status, cpu_oid, cpu_parse_method, "
                 "mem_total_oid, mem_free_oid, mem_used_oid, mem_parse_method) "
                 "VALUES (?, 'complete', ?, 'direct', ?, ?, '', 'kilobytes')", (dev, cpu_oid, UCD_TOTAL, UCD_AVAIL))
        return dev

    def status(self, dev):
        return self.sql("SELECT status FROM snmp_devices WHERE id = ?", (dev,))[0][0]["status"]


def values(events, what):
    return [e["value"] for e in events if e["what"] == what]


def index_of(events, what, value=None, start=0):
    for i in range(start, len(events)):
        if events[i]["what"] == what and (value is None or events[i]["value"] == value):
            return i
    raise AssertionError(f"no {what} {value} after event {start}")


class Silent:
    """A bound UDP port that never answers (datagrams wait unread in its buffer)."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]


@pytest.fixture
def silent_peers():
    peers = [Silent() for _ in range(3)]
    yield peers
    for p in peers:
        p.sock.close()


def test_cycles_batches_queues_and_status_against_answering_and_silent_agents(sims, snmpd, silent_peers, tmp_path):
    store = Store(tmp_path, {"version": "v2c", "v2c_community_read": "s3cret-community", "poll_interval": 60})
    ids = {}
    for name in SIMS:  # "public" takes the poller-wide community, which must not reach snmpsim
        ids[name] = store.add("a-" + name, sims.ports[name], community=name)
    ids["snmpd"] = store.add("a-snmpd", snmpd.port, community=snmpd.community, cpu_oid=f"{STATIC_ROOT}.1.5.0")
    ids["off"] = store.add("b-off", sims.ports["sim0"], community="sim0", snmp_version="none", status="online")
    for i, peer in enumerate(silent_peers):
        ids[f"silent{i}"] = store.add(f"z-silent{i}", peer.port)
    order = [ids[n] for n in SIMS] + [ids["snmpd"], ids["off"]] + [ids[f"silent{i}"] for i in range(3)]

    out = store.run("run", "--cycles", 3,
                    "--after-cycle", f"1:immediate:{ids['sim3']}", "--after-cycle", "1:immediate:0",
                    "--after-cycle", "1:immediate:9999",
                    "--after-cycle", f"1:inventory:{ids['sim1']}", "--after-cycle", f"1:inventory:{ids['sim2']}",
                    "--after-cycle", f"1:inventory:{ids['sim1']}", "--after-cycle", "1:inventory:0")
    ev = out["events"]

    # One thread; the first cycle after the five start-up steps; cycles 1 to 3, cycle 2 being the
    # full-cycle request served inside the first wait.
    assert {e["thread"] for e in ev if e["what"] in ("cycle", "wait", "immediate")} == {0}
    assert values(ev, "thread-start") == [0] and ev[-1]["what"] == "thread-end"
    c1 = index_of(ev, "cycle", 1)
    assert ev[c1]["clock"] >= 5.0
    assert values(ev, "cycle") == [1, 2, 3] and out["cycleCount"] == 3

    # Cycle 1: batches of five in name order, every device a task, the silent ones in parallel.
    e1 = index_of(ev, "cycle-end", 1)
    cycle1 = ev[c1:e1]
    assert values(cycle1, "batch") == [5, 5, 2]
    assert values(cycle1, "device")[:5] and set(values(cycle1, "device")) == set(order)
    batches = [i for i, e in enumerate(cycle1) if e["what"] == "batch"]
    assert set(values(cycle1[batches[0]:batches[1]], "device")) == set(order[:5])
    last_batch = cycle1[batches[2]]["real"], ev[e1]["real"]
    # two silent devices: system group (2 s) and interface walk (5 s) each; together, not one after the other
    assert 6.5 < last_batch[1] - last_batch[0] < 11, last_batch
    # cycle 1 polls inventory and neighbours of the devices found online, including the one
    # with SNMP off whose stored status is still "online"; the silent ones are offline
    online = set(order[:9])
    assert set(values(cycle1, "inventory")) == online
    assert set(values(cycle1, "neighbors")) == online
    assert values(cycle1, "links") == [1]
    for name in SIMS + ["snmpd"]:
        assert store.status(ids[name]) == "online", name
    for i in range(3):
        assert store.status(ids[f"silent{i}"]) == "offline"
    assert store.status(ids["off"]) == "online"  # never polled
    rows, _ = store.sql("SELECT COUNT(*) AS n FROM snmp_data WHERE device_id = ?", (ids["sim0"],))
    assert rows[0]["n"] > 0

    # The wait after cycle 1: 60 s less the cycle's whole seconds, at least 10 steps.
    w1 = index_of(ev, "wait", None, e1)
    cycle_seconds = int(ev[e1]["clock"] - ev[c1]["clock"])
    assert ev[w1]["value"] == max(10, 60 - cycle_seconds)

    # Between cycles: one queued inventory request per wait step (duplicates and 0 dropped),
    # the immediate polls in queue order (the unknown id polls nothing), the hourly pass.
    wait1 = ev[w1:index_of(ev, "cycle", 3)]
    queued = [e for e in wait1 if e["what"] == "queued-inventory"]
    assert [e["value"] for e in queued] == [ids["sim1"], ids["sim2"]]
    assert queued[1]["clock"] - queued[0]["clock"] >= 1.5  # 500 ms after each poll, then the step's second
    assert values(wait1, "immediate") == [ids["sim3"], 0, 9999]
    c2 = index_of(ev, "cycle", 2)
    assert index_of(ev, "immediate", 0) < c2 < index_of(ev, "immediate", 9999)
    assert not values(ev[c2:index_of(ev, "cycle-end", 2)], "inventory")  # cycle 2: neither
    # The hourly pass: the silent devices still lack an inventory but are offline, so skipped;
    # the answering ones got theirs in cycle 1 (or, where none was readable, are polled again).
    passes = values(ev, "auto-inventory-pass")
    assert len(passes) == 1 and passes[0] >= 3  # the next one only an hour later
    autos = values(wait1, "auto-inventory")
    assert len(autos) <= 5 and set(autos) <= online - {ids["off"]}

    # The status: stopped, the interval, the end of the last cycle, the community masked.
    before, after = out["statusBefore"], out["statusAfter"]
    assert list(after) == ["state", "poll_interval_ms", "last_poll_time", "global_community", "global_version"]
    assert before["state"] == "psStopped" and after["state"] == "psStopped"
    assert after["poll_interval_ms"] == 60000 and after["global_version"] == "v2c"
    assert after["global_community"] == "********"
    assert "s3cret" not in json.dumps(out)
    assert after["last_poll_time"] > before["last_poll_time"]


def test_a_restart_waits_for_the_stopped_thread_and_the_cycle_count_goes_on(sims, tmp_path):
    store = Store(tmp_path, {"version": "v2c", "poll_interval": 60})
    for name in SIMS[:3]:
        store.add(name, sims.ports[name], community=name)
    out = store.run("run", "--cycles", 2, "--restart-after", 1)
    ev = out["events"]
    life = [(e["what"], e["thread"]) for e in ev if e["what"] in ("thread-start", "thread-end")]
    assert life == [("thread-start", 0), ("thread-end", 0), ("thread-start", 1), ("thread-end", 1)]
    # the second thread goes on with cycle 2 (no inventory, no neighbours) after its start-up
    assert [(e["value"], e["thread"]) for e in ev if e["what"] == "cycle"] == [(1, 0), (2, 1)]
    c2 = index_of(ev, "cycle", 2)
    assert not values(ev[c2:], "inventory") and not values(ev[c2:], "neighbors")
    assert ev[c2]["clock"] - ev[index_of(ev, "thread-start", None, 1)]["clock"] >= 5.0


def test_ip_addresses_go_to_the_map_device_with_the_poller_wide_community_and_v3_settings(sims, tmp_path):
    store = Store(tmp_path, {"version": "v2c", "v2c_community_read": "addr", "v3_username": V3_USER,
                             "v3_auth_protocol": "SHA", "v3_auth_password": sims.auth_password,
                             "v3_priv_protocol": "AES", "v3_priv_password": sims.priv_password})
    v2c = store.add("r-v2c", sims.ports["addr"], community="public")
    # version 3 with no user or pass phrases of its own: the poller-wide ones; snmpsim maps the
    # endpoint's v3 requests to its recording
    v3 = store.add("r-v3", sims.ports["addr"], snmp_version="v3", v3_security_level="authPriv")
    off = store.add("r-off", sims.ports["addr"], snmp_enabled=0)
    expected = ["10.9.0.1", "127.0.0.2", "192.0.2.7"]
    assert store.run("ip", v2c)["addresses"] == expected
    assert store.run("ip", v3)["addresses"] == expected
    assert store.run("ip", off)["addresses"] == []

    netmap = tmp_path / "netmap.db"
    store.run("--netmap", netmap, "init")
    db = sqlite3.connect(netmap)
    db.execute("INSERT INTO map_devices (switch_id, ip, name) VALUES (1, '127.0.0.1', 'r')")
    db.commit()
    db.close()
    assert store.run("--netmap", netmap, "ip", "all") == {"done": True}
    db = sqlite3.connect(netmap)
    rows = db.execute("SELECT ip_address, source FROM device_ips ORDER BY ip_address").fetchall()
    db.close()
    assert rows == [(a, "snmp") for a in expected]


def test_the_dashboard_starts_the_poller_which_polls_the_store_devices(program_data, snmpd):
    from harness import start_dashboard
    d = start_dashboard(program_data)
    try:
        d.program.wait_for_line("[SNMP] ✅ SNMP subsystem initialized successfully (poller running)")
        lines = [line for line in d.program.lines if line.startswith("[SNMP]")]
        firsts = ["[SNMP] Initializing SNMP subsystem...", "[SNMP] Syncing devices from: ",
                  "[SNMP] Starting background poller automatically...", "[SNMP] Starting trap receiver on UDP port ",
                  "[SNMP] ✅ SNMP subsystem initialized successfully (poller running)"]
        found = [next(i for i, line in enumerate(lines) if line.startswith(text)) for text in firsts]
        assert found == sorted(found), lines
        with sqlite3.connect(d.data_folder / "snmp.db", timeout=10) as db:
            dev = db.execute("INSERT INTO snmp_devices (name, ip, snmp_port, snmp_community) VALUES "
                             "('lab', '127.0.0.1', ?, ?)", (snmpd.port, snmpd.community)).lastrowid
        # The first cycle comes 5 s after the thread's start and polls the new row.
        deadline = time.monotonic() + 40
        status = None
        while time.monotonic() < deadline and status != "online":
            time.sleep(0.5)
            with sqlite3.connect(d.data_folder / "snmp.db", timeout=10) as db:
                status = db.execute("SELECT status FROM snmp_devices WHERE id = ?", (dev,)).fetchone()[0]
        assert status == "online"
    finally:
        d.stop()
