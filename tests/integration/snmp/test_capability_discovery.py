"""Capability discovery through the snmp-discover driver over a real snmp.db: against plain
snmpd (a Linux host: HOST-RESOURCES and UCD-SNMP-MIB) over v2c and v3, against a silent
peer, and against snmpsim recordings of vendor devices.

snmpd leaves hrProcessorLoad empty for about its first minute; the tests ask the reference
tools what the agent holds at that moment and expect discovery to agree, so a fresh agent
has no CPU capability and one that has filled the column has it.
"""
import json
import os
import pathlib
import sqlite3
import subprocess
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from snmpd_agent import AUTH_PASSWORD, PRIV_PASSWORD, SnmpdAgent, user_name  # noqa: E402
from snmpsim_agent import V3_USER, SnmpsimAgent  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[3]
BUILD = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build"))
DISCOVER = BUILD / "tests" / "snmp-discover"

HR_CPU = "1.3.6.1.2.1.25.3.3.1.2"
UCD_TOTAL, UCD_AVAIL = "1.3.6.1.4.1.2021.4.5.0", "1.3.6.1.4.1.2021.4.6.0"
HR_STORAGE = "1.3.6.1.2.1.25.2.3"
IF_HC, IF_32 = "1.3.6.1.2.1.31.1.1.1.6", "1.3.6.1.2.1.2.2.1.10"
RULE = "=" * 46


class Store:
    """An snmp.db made by the driver, with rows planted and read back through sqlite3."""

    def __init__(self, tmp_path):
        self.dir = tmp_path
        self.path = tmp_path / "snmp.db"
        self.run("init")

    def run(self, *args, timeout=180):
        if not DISCOVER.exists():
            pytest.fail(f"{DISCOVER} is missing: build the snmp_discover target")
        env = dict(os.environ, PROGRAMDATA=str(self.dir))
        done = subprocess.run([str(DISCOVER), "--db", str(self.path), *map(str, args)], capture_output=True,
                              text=True, timeout=timeout, env=env)
        assert done.returncode == 0, done.stderr
        lines = [line for line in done.stderr.splitlines() if not line.startswith("[SNMP DB] Database initialized")]
        return json.loads(done.stdout), lines

    def _query(self, sql, params=(), rows=True):
        # A connection per call, closed at once: the driver must find the file unlocked.
        db = sqlite3.connect(self.path, timeout=10)
        try:
            db.row_factory = sqlite3.Row
            cur = db.execute(sql, params)
            result = [tuple(r) if rows else dict(r) for r in cur.fetchall()]
            db.commit()
            return result, cur.lastrowid
        finally:
            db.close()

    def add(self, **columns):
        columns.setdefault("name", "dev")
        columns.setdefault("ip", "127.0.0.1")
        _, rowid = self._query(f"INSERT INTO snmp_devices ({', '.join(columns)}) VALUES "
                               f"({', '.join('?' * len(columns))})", list(columns.values()))
        return rowid

    def capabilities(self, device_id):
        found, _ = self._query("SELECT * FROM snmp_device_capabilities WHERE device_id = ?", (device_id,), rows=False)
        return found[0] if found else None

    def log(self, device_id):
        found, _ = self._query("SELECT metric_type, oid_tried, success, response_value, error_message "
                               "FROM snmp_discovery_log WHERE device_id = ? ORDER BY id", (device_id,))
        return found


@pytest.fixture
def store(tmp_path):
    return Store(tmp_path)


def v2c_device(store, agent, vendor="unknown", community=None):
    return store.add(snmp_port=agent.port, snmp_community=community or agent.community, vendor=vendor)


def v3_device(store, agent, user, auth, priv, vendor="unknown"):
    return store.add(snmp_port=agent.port, snmp_version="v3", vendor=vendor, v3_user=user,
                     v3_auth_protocol=auth, v3_auth_password=AUTH_PASSWORD, v3_priv_protocol=priv,
                     v3_priv_password=PRIV_PASSWORD)


def hr_loads(agent, timeout=0):
    """The hrProcessorLoad rows the agent holds now (waiting up to `timeout` s for some)."""
    deadline = time.monotonic() + timeout
    while True:
        out = agent.tool("snmpwalk", ["-v2c", "-c", agent.community, agent.address, HR_CPU])
        loads = [int(line.rsplit(" ", 1)[1]) for line in out.splitlines() if "INTEGER:" in line]
        if loads or time.monotonic() >= deadline:
            return loads
        time.sleep(2)


def mem_total(agent):
    out = agent.tool("snmpget", ["-v2c", "-c", agent.community, agent.address, UCD_TOTAL])
    return int(out.rsplit(" ", 1)[1])


@pytest.fixture
def fresh_snmpd(tmp_path_factory):
    """An snmpd of our own, used within its first minute (hrProcessorLoad still empty)."""
    agent = SnmpdAgent(tmp_path_factory.mktemp("fresh-snmpd")).start()
    yield agent
    agent.stop()


def test_linux_host_over_v2c_before_processor_load(store, fresh_snmpd):
    if hr_loads(fresh_snmpd):
        pytest.skip("this snmpd already reports hrProcessorLoad")
    device = v2c_device(store, fresh_snmpd)
    result, lines = store.run("device", device, "-c", "not-this-one")
    assert result["success"] is True and result["error"] == ""
    assert result["features"] == ["memory", "interfaces"]
    assert (result["memTotalOid"], result["memFreeOid"], result["memUsedOid"], result["memParseMethod"]) == \
        (UCD_TOTAL, UCD_AVAIL, "", "kilobytes")
    assert (result["interfaceMethod"], result["hcSupported"]) == ("if_hc_mib", True)

    caps = store.capabilities(device)
    assert caps["discovery_status"] == "complete"
    assert caps["cpu_oid"] is None
    assert (caps["mem_total_oid"], caps["mem_free_oid"], caps["mem_parse_method"]) == (UCD_TOTAL, UCD_AVAIL, "kilobytes")
    assert (caps["interface_method"], caps["interface_hc_supported"]) == ("if_hc_mib", 1)
    assert caps["supported_features"] == '["memory","interfaces"]'

    log = store.log(device)
    assert [row[:3] for row in log] == [("cpu", HR_CPU, 0), ("memory", f"{UCD_TOTAL}|{UCD_AVAIL}", 1),
                                        ("interface", IF_HC, 1)]
    assert log[0][3:] == ("", "")
    total, free, used = (part.split("=") for part in log[1][3].split())
    assert total == ["total", str(mem_total(fresh_snmpd))] and used == ["used", "-1"] and int(free[1]) > 0
    assert log[2][3:] == ("HC counters", "")

    assert lines[:4] == [RULE, "[Discovery] Starting discovery for: dev (127.0.0.1)",
                         "[Discovery] Vendor: unknown | SNMP Version: v2c", RULE]
    assert "[Discovery] Probing CPU for device 1 (unknown) - 1 probes to try" in lines
    assert "[Discovery] ❌ No working CPU OID found" in lines
    assert "[Discovery] ✅ Memory found: UCD-SNMP memTotalReal/AvailReal (KB)" in lines
    assert "[Discovery] ✅ Interface: 64-bit HC counters supported" in lines
    assert lines[-5:] == [RULE, "[Discovery] Complete for dev", f"[Discovery] Duration: {result['durationMs']}ms",
                          "[Discovery] Features: memory, interfaces", RULE]


@pytest.mark.parametrize("auth,priv,row_auth,row_priv", [("SHA-256", "AES", "sha-256", "aes"),
                                                         ("MD5", "DES", "MD5", "des"),
                                                         ("SHA", "AES-256", "SHA1", "AES-256")])
def test_linux_host_over_v3_with_the_row_credentials(store, fresh_snmpd, auth, priv, row_auth, row_priv):
    if hr_loads(fresh_snmpd):
        pytest.skip("this snmpd already reports hrProcessorLoad")
    device = v3_device(store, fresh_snmpd, user_name(auth, priv), row_auth, row_priv)
    # The base credentials name another user; only their security level is taken.
    result, lines = store.run("device", device, "-u", "nobody", "-l", "authPriv", "-a", "MD5", "-A", "wrong-pass-1",
                              "-x", "DES", "-X", "wrong-pass-2")
    assert result["success"] is True
    assert result["features"] == ["memory"]
    assert result["interfaceMethod"] == "" and result["hcSupported"] is False
    assert store.capabilities(device)["supported_features"] == '["memory"]'
    assert (store.capabilities(device)["interface_method"], store.capabilities(device)["interface_hc_supported"]) == \
        ("if_mib", 0)  # the record's defaults: nothing was saved
    # Version 3 logs the total OID alone and probes no interfaces.
    assert [row[:3] for row in store.log(device)] == [("cpu", HR_CPU, 0), ("memory", UCD_TOTAL, 1)]
    assert f"[Discovery V3] Probing CPU for device {device} (unknown)" in lines
    assert "[Discovery V3] ✅ Memory found: UCD-SNMP memTotalReal/AvailReal (KB)" in lines
    assert not any("No working" in line or "Interface" in line for line in lines)


def test_v3_row_without_user_takes_the_base_credentials(store, fresh_snmpd):
    device = store.add(snmp_port=fresh_snmpd.port, snmp_version="3", v3_user="",
                       v3_auth_password="ignored", v3_auth_protocol="MD5")
    result, _ = store.run("device", device, "-u", user_name("SHA-512", "AES-192"), "-l", "authPriv",
                          "-a", "SHA-512", "-A", AUTH_PASSWORD, "-x", "AES-192", "-X", PRIV_PASSWORD)
    assert "memory" in result["features"]
    # A wrong base password finds nothing, and that is still a complete discovery.
    result, _ = store.run("device", device, "-u", user_name("SHA-512", "AES-192"), "-l", "authPriv",
                          "-a", "SHA-512", "-A", "wrong-pass-1", "-x", "AES-192", "-X", PRIV_PASSWORD,
                          "--timeout", "500")
    assert result["success"] is True and result["features"] == []
    assert store.capabilities(device)["discovery_status"] == "complete"
    assert store.capabilities(device)["supported_features"] == "[]"
    assert store.capabilities(device)["mem_total_oid"] == UCD_TOTAL  # kept from the first discovery


def test_linux_host_once_processor_load_is_there(store, snmpd):
    loads = hr_loads(snmpd, timeout=120)
    assert loads, "snmpd never filled hrProcessorLoad"
    for version in ("v2c", "v3"):
        if version == "v2c":
            device = v2c_device(store, snmpd)
        else:
            device = v3_device(store, snmpd, user_name("SHA", "AES"), "SHA", "AES")
        result, lines = store.run("device", device, "-l", "authPriv")
        assert result["cpuOid"] == HR_CPU and result["cpuParseMethod"] == "table_avg", version
        assert result["features"][:2] == ["cpu", "memory"], version
        caps = store.capabilities(device)
        assert (caps["cpu_oid"], caps["cpu_parse_method"]) == (HR_CPU, "table_avg")
        cpu_row = store.log(device)[0]
        assert cpu_row[:3] == ("cpu", HR_CPU, 1)
        assert 0 <= int(cpu_row[3]) <= 100
        tag = "[Discovery V3]" if version == "v3" else "[Discovery]"
        assert f"{tag} ✅ CPU found: HOST-RESOURCES hrProcessorLoad (average) = {cpu_row[3]}%" in lines


def test_silent_device_stores_the_failure_rows(store, silent_peer):
    device = store.add(snmp_port=silent_peer.port, snmp_community="c", vendor="cisco")
    result, lines = store.run("device", device, "--timeout", "300")
    assert result["success"] is True and result["features"] == []
    # 3 CPU GETs/walks, 7 memory requests, 2 interface walks, each sent once.
    assert len(silent_peer.datagrams) == 12
    log = store.log(device)
    assert [row[:2] for row in log] == [
        ("cpu", "1.3.6.1.4.1.9.2.1.57.0"), ("cpu", "1.3.6.1.4.1.9.9.109.1.1.1.1.8"), ("cpu", HR_CPU),
        ("memory", "|1.3.6.1.4.1.9.9.48.1.1.1.6"), ("memory", f"{UCD_TOTAL}|{UCD_AVAIL}"),
        ("memory", f"{UCD_TOTAL}|{UCD_AVAIL}"), ("memory", f"{HR_STORAGE}|")]
    assert all(row[2:] == (0, "", "") for row in log)
    caps = store.capabilities(device)
    assert (caps["discovery_status"], caps["supported_features"], caps["discovery_error"]) == ("complete", "[]", "")
    for line in ("[Discovery] Vendor: cisco | SNMP Version: v2c",
                 "[Discovery] Probing CPU for device 1 (cisco) - 3 probes to try",
                 "[Discovery] ❌ No working CPU OID found",
                 "[Discovery] Probing Memory for device 1 (cisco) - 4 probes to try",
                 "[Discovery] ❌ No working Memory OIDs found",
                 "[Discovery] ❌ No interface counters found",
                 "[Discovery] Features: "):
        assert line in lines


def test_pending_devices_and_refused_rows(store, silent_peer, fresh_snmpd):
    live = v2c_device(store, fresh_snmpd)
    silent = store.add(snmp_port=silent_peer.port, snmp_community="c")
    off = store.add(snmp_port=silent_peer.port, snmp_enabled=0)
    _, lines = store.run("pending", "--timeout", "300")
    assert "[Discovery] Found 2 devices needing discovery" in lines
    assert store.capabilities(live)["discovery_status"] == "complete"
    assert store.capabilities(silent)["discovery_status"] == "complete"
    assert store.capabilities(off) is None
    _, lines = store.run("pending")
    assert lines == ["[Discovery] Found 0 devices needing discovery"]

    # A row without a port leaves the record "running"; one without a community fails.
    row = {"id": live, "ip": "127.0.0.1", "name": "dev", "vendor": "unknown", "snmp_version": "v2c"}
    result, _ = store.run("row", json.dumps(row))
    assert result == {"error": 'Device row has no "snmp_port" key'}
    assert store.capabilities(live)["discovery_status"] == "running"
    result, lines = store.run("row", json.dumps({**row, "snmp_port": fresh_snmpd.port}))
    assert result["success"] is False and result["error"] == 'Device row has no "snmp_community" key'
    assert (store.capabilities(live)["discovery_status"], store.capabilities(live)["discovery_error"]) == \
        ("failed", result["error"])
    assert '[Discovery] ❌ Error: Device row has no "snmp_community" key' in lines


# ---- vendor recordings -------------------------------------------------------------------------

DELL = "1.3.6.1.4.1.674.10895.5000.2.6132.1.1.1.1.4."
RECORDINGS = {
    "cisco": [("1.3.6.1.2.1.1.2.0", 6, "1.3.6.1.4.1.9.1.1208"), ("1.3.6.1.4.1.9.2.1.57.0", 66, "12"),
              ("1.3.6.1.4.1.9.9.48.1.1.1.5.1", 66, "1000"), ("1.3.6.1.4.1.9.9.48.1.1.1.6.1", 66, "3000"),
              (IF_HC + ".1", 70, "123456789012")],
    "juniper": [("1.3.6.1.4.1.2636.3.1.13.1.8.9.1.0.0", 66, "0"), ("1.3.6.1.4.1.2636.3.1.13.1.8.9.2.0.0", 66, "15"),
                ("1.3.6.1.4.1.2636.3.1.13.1.11.9.1.0.0", 66, "40"), (IF_32 + ".1", 65, "5000")],
    "arista": [("1.3.6.1.4.1.30065.3.15.1.1.1", 2, "97"), ("1.3.6.1.4.1.30065.3.12.1.0", 66, "4000000000"),
               ("1.3.6.1.4.1.30065.3.12.2.0", 66, "3000000")],
    "dell": [(DELL + "4.0", 4, "5 Sec (7.69%),    1 Min (8.31%),   5 Min (8.13%)"), (DELL + "2.0", 2, "262144"),
             (DELL + "1.0", 2, "131072")],
    "fortinet": [("1.3.6.1.4.1.12356.101.4.1.3.0", 66, "17"), ("1.3.6.1.4.1.12356.101.4.1.5.0", 66, "2048"),
                 ("1.3.6.1.4.1.12356.101.4.1.4.0", 66, "41")],
    "extreme": [("1.3.6.1.4.1.1916.1.32.1.4.1.9.1", 2, "250"), ("1.3.6.1.4.1.1916.1.1.1.31.0", 2, "5"),
                ("1.3.6.1.4.1.1916.1.1.1.8.0", 2, "30")],
}

UCD = f"{UCD_TOTAL}|{UCD_AVAIL}"
# vendor: (cpu OID, method, value), (memory OIDs, method, value) or None, version 2c log (metric, OID, success)
EXPECTED = {
    "cisco": (("1.3.6.1.4.1.9.2.1.57.0", "direct", "12"), None,
              [("cpu", "1.3.6.1.4.1.9.2.1.57.0", 1), ("memory", "|1.3.6.1.4.1.9.9.48.1.1.1.6", 0),
               ("memory", UCD, 0), ("memory", UCD, 0), ("memory", f"{HR_STORAGE}|", 0), ("interface", IF_HC, 1)]),
    "juniper": (("1.3.6.1.4.1.2636.3.1.13.1.8", "table_first", "0"), None,
                [("cpu", "1.3.6.1.4.1.2636.3.1.13.1.8", 1), ("memory", "|", 0), ("memory", "|", 0),
                 ("memory", UCD, 0), ("memory", UCD, 0), ("memory", f"{HR_STORAGE}|", 0), ("interface", IF_32, 1)]),
    "arista": (("1.3.6.1.4.1.30065.3.15.1.1", "idle_to_usage", "3"),
               (("1.3.6.1.4.1.30065.3.12.1.0", "1.3.6.1.4.1.30065.3.12.2.0", ""), "bytes",
                "total=4000000000 free=3000000 used=-1"),
               [("cpu", "1.3.6.1.4.1.30065.3.15.1.1", 1),
                ("memory", "1.3.6.1.4.1.30065.3.12.1.0|1.3.6.1.4.1.30065.3.12.2.0", 1)]),
    "dell": ((DELL + "4.0", "string_parse_1min", "8"), ((DELL + "2.0", DELL + "1.0", ""), "kilobytes",
                                                        "total=262144 free=131072 used=-1"),
             [("cpu", DELL + "9.0", 0), ("cpu", DELL + "4.0", 1), ("memory", f"{DELL}2.0|{DELL}1.0", 1)]),
    "fortinet": (("1.3.6.1.4.1.12356.101.4.1.3.0", "direct", "17"),
                 (("1.3.6.1.4.1.12356.101.4.1.5.0", "", "1.3.6.1.4.1.12356.101.4.1.4.0"), "percentage_and_capacity",
                  "total=2048 free=-1 used=41"),
                 [("cpu", "1.3.6.1.4.1.12356.101.4.1.3.0", 1), ("memory", "1.3.6.1.4.1.12356.101.4.1.5.0|", 1)]),
    "extreme": (("1.3.6.1.4.1.1916.1.1.1.31.0", "direct", "5"),
                (("", "", "1.3.6.1.4.1.1916.1.1.1.8.0"), "percentage", "total=-1 free=-1 used=30"),
                [("cpu", "1.3.6.1.4.1.1916.1.32.1.4.1.9", 0), ("cpu", "1.3.6.1.4.1.1916.1.1.1.31.0", 1),
                 ("memory", "|", 1)]),
}


@pytest.fixture(scope="module")
def sim():
    agent = SnmpsimAgent(RECORDINGS).start()
    yield agent
    agent.cleanup()


@pytest.mark.parametrize("version", ["v2c", "v3"])
@pytest.mark.parametrize("vendor", list(RECORDINGS))
def test_vendor_recordings_select_the_vendor_rows(store, sim, vendor, version):
    (cpu_oid, cpu_method, cpu_value), memory, log_v2c = EXPECTED[vendor]
    if version == "v2c":
        device = store.add(snmp_port=sim.ports[vendor], snmp_community=vendor, vendor=vendor)
        result, lines = store.run("device", device, "--timeout", "2000")
        expected_log = log_v2c
    else:
        device = store.add(snmp_port=sim.ports[vendor], snmp_version="v3", vendor=vendor, v3_user=V3_USER,
                           v3_auth_protocol="SHA", v3_auth_password=sim.auth_password, v3_priv_protocol="AES",
                           v3_priv_password=sim.priv_password)
        result, lines = store.run("device", device, "--timeout", "2000", "-l", "authPriv")
        expected_log = [(metric, oid.split("|")[0] if metric == "memory" else oid, ok)
                        for metric, oid, ok in log_v2c if metric != "interface"]
    assert result["success"] is True
    assert (result["cpuOid"], result["cpuParseMethod"]) == (cpu_oid, cpu_method)
    log = store.log(device)
    assert [row[:3] for row in log] == expected_log
    assert [row[3] for row in log if row[0] == "cpu" and row[2]] == [cpu_value]
    caps = store.capabilities(device)
    features = ["cpu"]
    if memory:
        (total, free, used), method, value = memory
        assert (caps["mem_total_oid"], caps["mem_free_oid"], caps["mem_used_oid"], caps["mem_parse_method"]) == \
            (total, free, used, method)
        assert [row[3] for row in log if row[0] == "memory" and row[2]] == [value]
        features.append("memory")
    else:
        assert caps["mem_parse_method"] is None
    if version == "v2c" and log_v2c[-1][0] == "interface":
        features.append("interfaces")
    assert json.loads(caps["supported_features"]) == features
    tag = "[Discovery V3]" if version == "v3" else "[Discovery]"
    assert any(line.startswith(f"{tag} ✅ CPU found: ") and line.endswith(f" = {cpu_value}%") for line in lines)
