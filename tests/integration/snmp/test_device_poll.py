"""The poll of one device through the snmp-poll driver over a real snmp.db, against snmpd
(v2c and v3 authPriv) and a silent peer: the device row, the samples, the interfaces and
traffic, the offline state, and the threshold alert rules with their cool-down.

snmpd answers as a Linux host: UCD-SNMP memory, IF-MIB with 64-bit counters, and the host's
own interfaces (the lab machine has down interfaces besides lo). Where a poll would depend on
hrProcessorLoad (empty in snmpd's first minute), the tests plant a capability record whose CPU
object is a fixed value of the agent's static subtree.
"""
import json
import os
import pathlib
import sqlite3
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from snmpd_agent import AUTH_PASSWORD, PRIV_PASSWORD, STATIC_ROOT, user_name  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[3]
BUILD = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build"))
POLL = BUILD / "tests" / "snmp-poll"

UPTIME_OID = "1.3.6.1.2.1.1.3.0"
UCD_TOTAL, UCD_AVAIL = "1.3.6.1.4.1.2021.4.5.0", "1.3.6.1.4.1.2021.4.6.0"
STATIC_UNSIGNED_7 = f"{STATIC_ROOT}.1.5.0"


class Store:
    """An snmp.db made by the driver, with rows planted and read back through sqlite3."""

    def __init__(self, tmp_path, config=None):
        self.dir = tmp_path
        self.path = tmp_path / "snmp.db"
        self.config = tmp_path / "snmp_config.json"
        self.config.write_text(json.dumps(config or {"version": "v2c", "v2c_community_read": "public"}))
        self.run("init")

    def run(self, *args, timeout=180):
        if not POLL.exists():
            pytest.fail(f"{POLL} is missing: build the snmp_poll target")
        env = dict(os.environ, PROGRAMDATA=str(self.dir))
        done = subprocess.run([str(POLL), "--db", str(self.path), "--config", str(self.config), *map(str, args)],
                              capture_output=True, text=True, timeout=timeout, env=env)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout), done.stderr.splitlines()

    def poll(self, device_id, *options):
        out, lines = self.run(*options, "device", device_id)
        assert "error" not in out, out
        return out, lines

    def sql(self, sql, params=()):
        db = sqlite3.connect(self.path, timeout=10)
        try:
            db.row_factory = sqlite3.Row
            db.text_factory = lambda b: b.decode("utf-8", "surrogateescape")  # raw ifPhysAddress bytes
            cur = db.execute(sql, params)
            rows = [dict(r) for r in cur.fetchall()]
            db.commit()
            return rows, cur.lastrowid
        finally:
            db.close()

    def add(self, **columns):
        columns.setdefault("name", "dev")
        columns.setdefault("ip", "127.0.0.1")
        _, rowid = self.sql(f"INSERT INTO snmp_devices ({', '.join(columns)}) VALUES "
                            f"({', '.join('?' * len(columns))})", list(columns.values()))
        return rowid

    def plant_capabilities(self, device_id, cpu_oid=STATIC_UNSIGNED_7):
        self.sql("INSERT INTO snmp_device_capabilities (device_id, discovery_status, cpu_oid, cpu_parse_method, "
                 "mem_total_oid, mem_free_oid, mem_used_oid, mem_parse_method) "
                 "VALUES (?, 'complete', ?, 'direct', ?, ?, '', 'kilobytes')", (device_id, cpu_oid, UCD_TOTAL, UCD_AVAIL))

    def device(self, device_id):
        return self.sql("SELECT * FROM snmp_devices WHERE id = ?", (device_id,))[0][0]

    def data(self, device_id, oid):
        return self.sql("SELECT * FROM snmp_data WHERE device_id = ? AND oid = ? ORDER BY id", (device_id, oid))[0]

    def alerts(self, device_id):
        rows, _ = self.sql("SELECT a.name, a.severity, h.value, h.message FROM snmp_alert_history h "
                           "JOIN snmp_alerts a ON a.id = h.alert_id WHERE h.device_id = ? ORDER BY h.id", (device_id,))
        return rows


def tool_values(agent, program, oid, *extra):
    """{oid: text} from a net-snmp tool over v2c, values without their type prefix."""
    argv = [program, "-m", "", "-On", "-Oq", "-Oe", "-t", "3", "-r", "1", "-v2c", "-c", agent.community, *extra,
            agent.address, oid]
    out = subprocess.run(argv, env=agent.env(), capture_output=True, text=True, timeout=60, check=True).stdout
    values = {}
    for line in out.splitlines():
        if line.startswith("."):
            key, _, value = line.partition(" ")
            values[key[1:]] = value.strip().strip('"')
    return values


def interface_table(agent):
    descr = tool_values(agent, "snmpwalk", "1.3.6.1.2.1.2.2.1.2")
    oper = tool_values(agent, "snmpwalk", "1.3.6.1.2.1.2.2.1.8")
    table = {}
    for oid, text in descr.items():
        index = int(oid.rsplit(".", 1)[1])
        table[index] = (text, int(oper[f"1.3.6.1.2.1.2.2.1.8.{index}"]))
    return table


def test_v2c_poll_writes_the_device_row_samples_interfaces_and_traffic(snmpd, tmp_path):
    store = Store(tmp_path)
    dev = store.add(snmp_port=snmpd.port, snmp_community=snmpd.community, vendor="unknown")
    store.plant_capabilities(dev)
    system = tool_values(snmpd, "snmpget", "1.3.6.1.2.1.1.1.0")
    hc_before = tool_values(snmpd, "snmpget", "1.3.6.1.2.1.31.1.1.1.6.1")
    total_kb = int(tool_values(snmpd, "snmpget", UCD_TOTAL)[UCD_TOTAL])

    store.poll(dev)

    row = store.device(dev)
    assert row["status"] == "online" and row["last_error"] == ""
    assert row["sys_descr"] == system["1.3.6.1.2.1.1.1.0"]
    assert row["sys_name"] and row["sys_uptime"] and row["last_poll"]
    assert row["vendor"] == "unknown"  # net-snmp's own enterprise is no network vendor
    assert row["cpu_usage"] == 7
    assert row["mem_used"] > 0 and row["mem_free"] > 0
    # The reading of the "kilobytes" method gives bytes.
    assert abs(row["mem_used"] + row["mem_free"] - total_kb * 1024) <= total_kb * 1024 // 100

    response = store.data(dev, "response_time")
    assert len(response) == 1 and response[0]["value_str"] == f"{response[0]['value_int']}ms"
    uptime = store.data(dev, UPTIME_OID)
    assert [u["value_str"] for u in uptime] == [row["sys_uptime"]] and uptime[0]["value_type"] == "string"
    assert [d["value_int"] for d in store.data(dev, "cpu_usage")] == [7]
    assert [d["value_int"] for d in store.data(dev, "mem_used")] == [row["mem_used"]]
    assert [d["value_int"] for d in store.data(dev, "mem_free")] == [row["mem_free"]]

    expected = interface_table(snmpd)
    stored, _ = store.sql("SELECT * FROM snmp_interfaces WHERE device_id = ? ORDER BY if_index", (dev,))
    assert {i["if_index"]: (i["if_descr"], i["if_oper_status"]) for i in stored} == expected
    lo = next(i for i in stored if i["if_descr"] == "lo")
    assert lo["if_type"] == 24 and lo["if_admin_status"] == 1
    # ifPhysAddress is stored as the agent's octets, not as text.
    phys = tool_values(snmpd, "snmpwalk", "1.3.6.1.2.1.2.2.1.6")
    for i in stored:
        want = phys.get(f"1.3.6.1.2.1.2.2.1.6.{i['if_index']}", "")
        octets = bytes(int(p, 16) for p in want.replace(":", " ").split())
        assert i["if_phys_address"].encode("utf-8", "surrogateescape") == octets

    traffic, _ = store.sql("SELECT * FROM snmp_interface_traffic WHERE device_id = ?", (dev,))
    sampled = {t["if_index"] for t in traffic}
    up = {index for index, (_, status) in expected.items() if status == 1}
    assert up <= sampled  # every up interface has a sample; down ones only with traffic
    lo_sample = next(t for t in traffic if t["if_index"] == lo["if_index"])
    hc_after = tool_values(snmpd, "snmpget", f"1.3.6.1.2.1.31.1.1.1.6.{lo['if_index']}")
    # The 64-bit in-octets counter: between the agent's values just before and after the poll.
    before = int(hc_before.get("1.3.6.1.2.1.31.1.1.1.6.1", 0))
    assert before <= lo_sample["in_octets"] <= int(next(iter(hc_after.values())))


def test_v3_authpriv_poll_discovers_capabilities_first(snmpd, tmp_path):
    user = user_name("SHA-256", "AES")
    store = Store(tmp_path, {"version": "v3", "v3_username": user, "v3_auth_protocol": "SHA-256",
                             "v3_auth_password": AUTH_PASSWORD, "v3_priv_protocol": "AES",
                             "v3_priv_password": PRIV_PASSWORD, "v3_security_level": "authPriv"})
    # The device names no version and no user: both come from the poller-wide settings.
    dev = store.add(snmp_port=snmpd.port, snmp_version="", v3_security_level="")
    store.poll(dev, "--discovery-timeout", "1000")
    caps, _ = store.sql("SELECT discovery_status, mem_total_oid FROM snmp_device_capabilities WHERE device_id = ?",
                        (dev,))
    assert caps and caps[0]["discovery_status"] == "complete"
    row = store.device(dev)
    assert row["status"] == "online" and row["sys_descr"]
    assert row["mem_used"] > 0 and row["mem_free"] > 0
    count, _ = store.sql("SELECT COUNT(*) AS n FROM snmp_interfaces WHERE device_id = ?", (dev,))
    assert count[0]["n"] == len(interface_table(snmpd))


def test_a_wrong_v3_pass_phrase_is_offline_with_the_engines_error(snmpd, tmp_path):
    store = Store(tmp_path)
    dev = store.add(snmp_port=snmpd.port, snmp_version="v3", v3_user=user_name("SHA", "AES"),
                    v3_auth_protocol="SHA", v3_auth_password="wrong-pass-phrase", v3_priv_protocol="AES",
                    v3_priv_password=PRIV_PASSWORD, v3_security_level="authPriv")
    store.plant_capabilities(dev)
    store.poll(dev, "--no-interfaces")
    row = store.device(dev)
    assert row["status"] == "offline" and "usmStatsWrongDigests" in row["last_error"]


def test_a_silent_agent_is_offline_with_the_engines_error(silent_peer, tmp_path):
    store = Store(tmp_path)
    store.sql("INSERT INTO snmp_alert_config (id, config_json) VALUES (1, ?)",
              (json.dumps({"cooldown": 0, "offline": {"enabled": True}, "response": {"enabled": True, "threshold": 0}}),))
    dev = store.add(snmp_port=silent_peer.port, snmp_community="c", status="online", cpu_usage=12, mem_used=1,
                    mem_free=3)
    store.plant_capabilities(dev)
    store.poll(dev)
    row = store.device(dev)
    assert row["status"] == "offline" and row["last_error"] == "Failed after 1 attempts"
    assert (row["cpu_usage"], row["mem_used"], row["mem_free"]) == (12, 1, 3)  # kept from the last answer
    response = store.data(dev, "response_time")
    assert len(response) == 1 and 1900 <= response[0]["value_int"] <= 3000
    assert store.alerts(dev) == []  # no alert check for a device that did not answer
    # The system-group GET, then the interface count (the interface poll runs all the same).
    assert len(silent_peer.datagrams) == 2


def test_snmp_switched_off_touches_nothing(silent_peer, tmp_path):
    store = Store(tmp_path)
    dev = store.add(snmp_port=silent_peer.port, snmp_version="NONE")
    store.poll(dev)
    assert store.device(dev)["status"] == "unknown" and silent_peer.datagrams == []
    assert store.sql("SELECT COUNT(*) AS n FROM snmp_data")[0][0]["n"] == 0


def test_threshold_rules_fire_once_per_cooldown_with_their_texts(snmpd, tmp_path):
    store = Store(tmp_path)
    store.sql("INSERT INTO snmp_alert_config (id, config_json) VALUES (1, ?)", (json.dumps({
        "cooldown": 15,
        "cpu": {"enabled": True, "threshold": 5},
        "memory": {"enabled": True, "threshold": 0},
        "offline": {"enabled": True},
        "reboot": {"enabled": True},
        "interface": {"enabled": True, "excludePatterns": ""},
        "response": {"enabled": True, "threshold": -1},
    }),))
    dev = store.add(name="core-1", snmp_port=snmpd.port, snmp_community=snmpd.community)
    store.plant_capabilities(dev)
    # Before this poll: a long uptime, and every interface that is down now stored as up.
    store.sql("INSERT INTO snmp_data (device_id, oid, value_type, value_int, value_str, timestamp) "
              "VALUES (?, ?, 'string', 0, '400d 0h 0m 0s', datetime('now', '-5 minutes'))", (dev, UPTIME_OID))
    down = {index: descr for index, (descr, status) in interface_table(snmpd).items() if status == 2}
    if not down:
        pytest.skip("this machine has no down interface for snmpd to report")
    for index, descr in down.items():
        store.sql("INSERT INTO snmp_interfaces (device_id, if_index, if_descr, if_oper_status) VALUES (?, ?, ?, 1)",
                  (dev, index, descr))

    store.poll(dev)
    row = store.device(dev)
    pct = row["mem_used"] * 100 // (row["mem_used"] + row["mem_free"])
    response_ms = store.data(dev, "response_time")[-1]["value_int"]
    expected = [
        {"name": "CPU High", "severity": "warning", "value": "7", "message": "CPU usage at 7% (threshold: 5%)"},
        {"name": "Memory High", "severity": "warning", "value": str(pct),
         "message": f"Memory usage at {pct}% (threshold: 0%)"},
        {"name": "Device Reboot", "severity": "warning", "value": row["sys_uptime"],
         "message": "Device rebooted - uptime reset detected (was: 400d 0h 0m 0s)"},
    ] + [
        {"name": f"Interface Down: {descr}", "severity": "warning", "value": "down",
         "message": f"Interface {descr} went down on core-1"} for _, descr in sorted(down.items())
    ] + [
        {"name": "Slow Response", "severity": "info", "value": str(response_ms),
         "message": f"SNMP response time {response_ms}ms exceeds threshold (-1ms)"},
    ]
    assert store.alerts(dev) == expected

    # The next poll finds CPU, memory and response still over their thresholds: within the
    # cool-down nothing more is recorded.
    store.poll(dev)
    assert store.alerts(dev) == expected


def test_a_v3_device_without_any_user_sends_nothing(silent_peer, tmp_path):
    store = Store(tmp_path, {"version": "v3"})
    dev = store.add(snmp_port=silent_peer.port, snmp_version="")
    store.plant_capabilities(dev)
    store.poll(dev, "--no-interfaces")
    row = store.device(dev)
    assert row["status"] == "offline" and row["last_error"] == "SNMPv3 username not configured"
    assert silent_peer.datagrams == []
    assert store.data(dev, "response_time")[0]["value_int"] < 100


def test_a_discovered_table_column_is_walked(snmpd, tmp_path):
    # Discovery keeps table columns without an instance; a GET of one finds nothing, so the
    # poll walks it. The agent's static scalar .1.5.0 (7) stands for a one-row column here.
    store = Store(tmp_path)
    dev = store.add(snmp_port=snmpd.port, snmp_community=snmpd.community)
    store.plant_capabilities(dev, cpu_oid=f"{STATIC_ROOT}.1.5")
    store.sql("UPDATE snmp_device_capabilities SET cpu_parse_method = 'table_first'")
    store.poll(dev, "--no-interfaces")
    assert store.device(dev)["cpu_usage"] == 7
