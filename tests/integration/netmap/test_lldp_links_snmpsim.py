"""Links of the network map from neighbours polled off snmpsim recordings: two switches that
see each other (one over LLDP, the other over CDP), a third known only by its chassis id in
snmp.db, and a phone behind the second. The device queries (snmp-query) read the recordings;
netmap-links stores the reports in a real netmap.db, builds the links and prints the
connections, the map view document and the zoom views."""
import json
import os
import pathlib
import sqlite3
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "snmp"))
from snmpsim_agent import SnmpsimAgent  # noqa: E402

ROOT = HERE.parents[2]
BUILD = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build"))
QUERY = BUILD / "tests" / "snmp-query"
LINKS = BUILD / "tests" / "netmap-links"

LOC = "1.0.8802.1.1.2.1.3.7.1.4"
REM = "1.0.8802.1.1.2.1.4.1.1"
MAN = "1.0.8802.1.1.2.1.4.2.1"
CDP = "1.3.6.1.4.1.9.9.23.1.2.1.1"


def system(name):
    return [("1.3.6.1.2.1.1.1.0", 4, "Cisco IOS Software, C9300 Software"),
            ("1.3.6.1.2.1.1.2.0", 6, "1.3.6.1.4.1.9.1.2494"),
            ("1.3.6.1.2.1.1.3.0", 67, 1000), ("1.3.6.1.2.1.1.5.0", 4, name)]


def lldp(port, chassis_hex, port_name, sys_name, ip=None):
    idx = f"0.{port}.1"
    rows = [(f"{REM}.4.{idx}", 2, 4), (f"{REM}.5.{idx}", "4x", chassis_hex), (f"{REM}.6.{idx}", 2, 5),
            (f"{REM}.7.{idx}", 4, port_name), (f"{REM}.8.{idx}", 4, "uplink"), (f"{REM}.9.{idx}", 4, sys_name),
            (f"{REM}.10.{idx}", 4, "Cisco IOS Software, C9300 Software")]
    if ip:
        rows += [(f"{MAN}.3.{idx}.1.4.{ip}", 2, 2), (f"{MAN}.4.{idx}.1.4.{ip}", 2, port)]
    return rows


def cdp(index, ip_hex, device_id, port, platform):
    return [(f"{CDP}.4.{index}.1", "4x", ip_hex), (f"{CDP}.5.{index}.1", 4, platform),
            (f"{CDP}.6.{index}.1", 4, device_id), (f"{CDP}.7.{index}.1", 4, port),
            (f"{CDP}.8.{index}.1", 4, platform)]


SW_A = system("sw-a") + [(f"{LOC}.{p}", 4, f"GigabitEthernet1/0/{p}") for p in (1, 2, 3)]
SW_A += lldp(1, "00aabbcc0002", "GigabitEthernet1/0/49", "sw-b", "10.0.0.2")
SW_A += lldp(3, "00aabbcc0003", "TenGigabitEthernet1/1/1", "")  # sw-c: no address, no name
SW_B = system("sw-b") + cdp(49, "0a000001", "sw-a.corp.example", "GigabitEthernet1/0/1", "cisco WS-C2960X-24PS")
SW_B += cdp(10, "0a010203", "SEP00000C123456", "Port 1", "Cisco IP Phone 8841")

DEVICES = [{"switch_id": 1, "name": "sw-a", "ip": "10.0.0.1"}, {"switch_id": 2, "name": "sw-b", "ip": "10.0.0.2"},
           {"switch_id": 3, "name": "sw-c", "ip": "10.0.0.3"}]


@pytest.fixture(scope="module")
def sim():
    agent = SnmpsimAgent({"sw-a": SW_A, "sw-b": SW_B}).start()
    yield agent
    agent.cleanup()


def poll(sim, name):
    """The neighbours of one recording as reports of the device at its map address."""
    for tool in (QUERY, LINKS):
        if not tool.exists():
            pytest.fail(f"{tool} is missing: build it")
    done = subprocess.run([str(QUERY), *map(str, sim.args(name, "v2c")), "--timeout", "2000", "neighbors",
                           "127.0.0.1", "cisco"], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    out = json.loads(done.stdout)
    assert out["success"], out
    ip = next(d["ip"] for d in DEVICES if d["name"] == name)
    return [{"ip": ip, "local_interface": n["localPort"], "remote_device_id": n["remoteDeviceId"],
             "remote_port_id": n["remotePortId"], "remote_system_name": n["remoteDeviceId"],
             "remote_ip": n["remoteIp"], "remote_platform": n["remotePlatform"] or n["remoteSysDesc"]}
            for n in out["neighbors"]]


def build_map(tmp_path, reports, builds=1):
    folder = tmp_path / "Velmora"
    folder.mkdir(exist_ok=True)
    snmp = sqlite3.connect(str(folder / "snmp.db"))
    snmp.executescript(
        "CREATE TABLE IF NOT EXISTS snmp_devices (id INTEGER PRIMARY KEY, ip TEXT NOT NULL, status TEXT, vendor TEXT, "
        "sys_descr TEXT);"
        "CREATE TABLE IF NOT EXISTS snmp_inventory (id INTEGER PRIMARY KEY, device_id INTEGER NOT NULL UNIQUE, "
        "chassis_id TEXT);"
        "INSERT OR IGNORE INTO snmp_devices (id, ip) VALUES (3, '10.0.0.3');"
        "INSERT OR IGNORE INTO snmp_inventory (device_id, chassis_id) VALUES (3, '00-aa-bb-cc-00-03');")
    snmp.commit()
    snmp.close()
    body = json.dumps({"devices": DEVICES, "reports": reports, "builds": builds})
    done = subprocess.run([str(LINKS), str(folder / "netmap.db")], input=body, capture_output=True, text=True,
                          timeout=120, env={**os.environ, "PROGRAMDATA": str(tmp_path)})
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout), done.stderr.splitlines()


def test_polled_neighbours_become_links_and_the_map_view(sim, tmp_path):
    reports = poll(sim, "sw-a") + poll(sim, "sw-b")
    assert {(r["ip"], r["remote_device_id"]) for r in reports} == {
        ("10.0.0.1", "sw-b"), ("10.0.0.1", "00:AA:BB:CC:00:03"),
        ("10.0.0.2", "sw-a"), ("10.0.0.2", "SEP00000C123456")}  # CDP keeps the host name

    out, lines = build_map(tmp_path, reports)
    ids = {n["ip"]: n["id"] for n in out["topology"]["nodes"]}
    a, b, c = ids["10.0.0.1"], ids["10.0.0.2"], ids["10.0.0.3"]
    links = sorted((x["source_device_id"], x["target_device_id"], x["source_interface"], x["target_interface"],
                    x["connection_type"], x["discovered_via"]) for x in out["connections"])
    # sw-a comes first by name: both links run from it, with its own ports, abbreviated.
    assert links == sorted([(a, b, "Gi1/0/1", "Gi1/0/49", "ethernet", "lldp"),
                            (a, c, "Gi1/0/3", "Te1/1/1", "ethernet", "lldp")])
    assert "[LLDP] Matched by normalized chassis_id: 00AABBCC0003 -> device %d" % c in lines
    assert "[LLDP] Build complete: 2 total connections (1 bidirectional, 1 unidirectional)" in lines
    assert "[NetMap DB] Loaded 2 chassis_id mappings" in lines

    edges = {(e["from"], e["to"]): e for e in out["topology"]["edges"]}
    ab = edges[(a, b)]
    assert (ab["label"], ab["connectionType"], ab["color"]["color"], ab["width"], ab["dashes"]) == (
        "Gi1/0/1 ↔ Gi1/0/49", "uplink", "#f59e0b", 2, False)
    assert ab["title"] == "⬆ UPLINK\nGi1/0/1 ↔ Gi1/0/49\nDiscovered via: CDP/LLDP"
    nodes = {n["id"]: n for n in out["topology"]["nodes"]}
    assert [nodes[i]["level"] for i in (a, b, c)] == [0, 1, 1]
    assert [nodes[i]["connected_device_count"] for i in (a, b, c)] == [2, 1, 1]
    assert nodes[a]["deviceType"] == "switch" and nodes[a]["label"] == "sw-a\n10.0.0.1"

    zoom = out["zoom"][str(a)]
    assert zoom["device"]["name"] == "sw-a" and zoom["device"]["color"] == "#64748B"  # cisco_ios as stored
    assert sorted((n["name"], n["connected_interface"]) for n in zoom["connected_devices"]) == [
        ("sw-b", "Gi1/0/1"), ("sw-c", "Gi1/0/3")]
    assert [(n["name"], n["connected_interface"]) for n in out["zoom"][str(c)]["connected_devices"]] == [
        ("sw-a", "Te1/1/1")]

    # The phone behind sw-b is filed as an end device; the switches are not.
    assert [row[:3] for row in out["discovered"]] == [["10.1.2.3", "phone", "SEP00000C123456"]]


def test_a_rebuild_replaces_the_links_and_keeps_learned_addresses(sim, tmp_path):
    # sw-b reports sw-a under a second address that only its name gives away.
    reports = poll(sim, "sw-a") + [{"ip": "10.0.0.2", "local_interface": "Gi1/0/50", "remote_device_id": "sw-a",
                                    "remote_port_id": "Gi1/0/2", "remote_system_name": "SW-A.corp.example",
                                    "remote_ip": "192.168.1.1", "remote_platform": "Cisco IOS Software"}]
    out, lines = build_map(tmp_path, reports, builds=2)
    assert lines.count("[LLDP] Discovered additional IP for 'sw-a': 192.168.1.1") == 1
    assert sum(1 for x in out["connections"] if x["discovered_via"] == "lldp") == 2
    # The learned address makes sw-b's report the reverse of sw-a's, in both builds.
    assert lines.count("[LLDP] Build complete: 2 total connections (1 bidirectional, 1 unidirectional)") == 2
    con = sqlite3.connect(str(tmp_path / "Velmora" / "netmap.db"))
    assert con.execute("SELECT ip_address, source FROM device_ips").fetchall() == [("192.168.1.1", "cdp_lldp")]
    con.close()
