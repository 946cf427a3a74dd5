"""Inventory, neighbour and MAC table polls of stored devices through the snmp-collect driver,
over a real snmp.db and netmap.db, against snmpsim recordings of three vendors:

"junos"  an EX switch without ENTITY-MIB: model from sysDescr, serial from jnxBoxSerialNo;
         LLDP neighbours, one of them on a reserved VLAN;
"cisco"  a Catalyst with a full ENTITY-MIB chassis row, LLDP and CDP neighbours and a
         BRIDGE-MIB forwarding table;
"meraki" a cloud-managed access point: model from sysDescr, serial from the Meraki table.
"""
import json
import os
import pathlib
import re
import sqlite3
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from snmpsim_agent import V3_USER, SnmpsimAgent  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[3]
BUILD = pathlib.Path(os.environ.get("VELMORA_BUILD_DIR", ROOT / "build"))
COLLECT = BUILD / "tests" / "snmp-collect"

REM = "1.0.8802.1.1.2.1.4.1.1"
MAN = "1.0.8802.1.1.2.1.4.2.1"
LOC_PORT = "1.0.8802.1.1.2.1.3.7.1.4"
CDP = "1.3.6.1.4.1.9.9.23.1.2.1.1"
ENT = "1.3.6.1.2.1.47.1.1.1.1"


def system(descr, object_id, name):
    return [("1.3.6.1.2.1.1.1.0", 4, descr), ("1.3.6.1.2.1.1.2.0", 6, object_id),
            ("1.3.6.1.2.1.1.3.0", 67, 4242), ("1.3.6.1.2.1.1.5.0", 4, name)]


def lldp_neighbor(port, index, sys_name, port_id, ip=None):
    idx = f"0.{port}.{index}"
    rows = [(f"{REM}.4.{idx}", 2, 7), (f"{REM}.5.{idx}", 4, sys_name + "-chassis"),
            (f"{REM}.6.{idx}", 2, 5), (f"{REM}.7.{idx}", 4, port_id),
            (f"{REM}.8.{idx}", 4, "desc"), (f"{REM}.9.{idx}", 4, sys_name), (f"{REM}.10.{idx}", 4, "a switch")]
    if ip:
        rows += [(f"{MAN}.3.{idx}.1.4.{ip}", 2, 2), (f"{MAN}.4.{idx}.1.4.{ip}", 2, port)]
    return rows


def local_chassis(mac_hex):
    return [("1.0.8802.1.1.2.1.3.1.0", 2, 4), ("1.0.8802.1.1.2.1.3.2.0", "4x", mac_hex)]


JUNOS_DESCR = "Juniper Networks, Inc. ex4300-48t Ethernet Switch, kernel JUNOS 18.4R2-S3"
JUNOS = system(JUNOS_DESCR, "1.3.6.1.4.1.2636.1.1.1.2.63", "ex-1") + local_chassis("2c6bf5000001") + [
    ("1.3.6.1.4.1.2636.3.1.3.0", 4, "  PE3714AB0123 "),
    (f"{LOC_PORT}.1", 4, "ge-0/0/1"), (f"{LOC_PORT}.2", 4, "ge-0/0/2"), (f"{LOC_PORT}.3", 4, "ge-0/0/3"),
] + lldp_neighbor(1, 1, "core-a", "xe-0/0/1", "10.9.0.1") \
  + lldp_neighbor(2, 1, "vlan-ghost", "VLAN 1003") \
  + lldp_neighbor(3, 1, "edge-b", "Vlan1002", "10.9.0.3")

CISCO_DESCR = "Cisco IOS Software, C2960X Software (C2960X-UNIVERSALK9-M), Version 15.2(7)E4, RELEASE SOFTWARE"
CISCO = system(CISCO_DESCR, "1.3.6.1.4.1.9.1.1208", "cat-1") + local_chassis("001a2b3c4d5e") + [
    (f"{ENT}.5.1", 2, 9), (f"{ENT}.5.1001", 2, 3),
    (f"{ENT}.2.1001", 4, "Catalyst 2960X"), (f"{ENT}.7.1001", 4, "Switch 1"), (f"{ENT}.8.1001", 4, "V03"),
    (f"{ENT}.9.1001", 4, "15.0(2r)EX"), (f"{ENT}.10.1001", 4, "15.2(7)E4"), (f"{ENT}.11.1001", 4, "FOC1234X0AB"),
    (f"{ENT}.12.1001", 4, "Cisco"), (f"{ENT}.13.1001", 4, "WS-C2960X-24PS-L"),
    (f"{LOC_PORT}.1", 4, "GigabitEthernet1/0/1"),
    # CDP: a phone on ifIndex 10102 and a router on ifIndex 10103
    (f"{CDP}.4.10102.1", "4x", "0a010203"), (f"{CDP}.6.10102.1", 4, "phone-1"),
    (f"{CDP}.7.10102.1", 4, "Port 1"), (f"{CDP}.8.10102.1", 4, "Cisco IP Phone 8841"),
    (f"{CDP}.4.10103.2", "4x", "0a010204"), (f"{CDP}.6.10103.2", 4, "rtr-1"),
    (f"{CDP}.7.10103.2", 4, "GigabitEthernet0/0"), (f"{CDP}.8.10103.2", 4, "cisco ISR4331"),
    # BRIDGE-MIB: three learned addresses; bridge port 5 is ifIndex 10105
    ("1.3.6.1.2.1.17.1.1.0", "4x", "001a2b3c4d5f"),
    ("1.3.6.1.2.1.17.1.4.1.2.5", 2, 10105), ("1.3.6.1.2.1.17.1.4.1.2.6", 2, 10106),
    ("1.3.6.1.2.1.17.4.3.1.2.0.26.185.1.2.3", 2, 5),
    ("1.3.6.1.2.1.17.4.3.1.2.0.26.185.1.2.4", 2, 6),
    ("1.3.6.1.2.1.17.4.3.1.2.0.26.185.1.2.5", 2, 5),
] + lldp_neighbor(1, 1, "core-sw1", "Gi0/1", "10.0.0.1")

MERAKI_DESCR = "Meraki MR46 Cloud Managed AP"
MERAKI = system(MERAKI_DESCR, "1.3.6.1.4.1.29671.2.130", "ap-1") + [
    ("1.3.6.1.4.1.29671.1.1.4.1.8.1", 4, "abc"),
    ("1.3.6.1.4.1.29671.1.1.4.1.8.2", 4, " Q2XD-ABCD-1234 "),
]


@pytest.fixture(scope="module")
def sim():
    agent = SnmpsimAgent({"junos": JUNOS, "cisco": CISCO, "meraki": MERAKI}).start()
    yield agent
    agent.cleanup()


class Stores:
    """snmp.db and netmap.db made by the driver in a data folder of the test's own."""

    def __init__(self, tmp_path, config=None):
        self.dir = tmp_path
        self.snmp = tmp_path / "snmp.db"
        self.netmap = tmp_path / "netmap.db"
        self.config = tmp_path / "snmp_config.json"
        self.config.write_text(json.dumps(config or {"version": "v2c", "v2c_community_read": "public"}))
        self.run("init")

    def run(self, *args, timeout=180):
        if not COLLECT.exists():
            pytest.fail(f"{COLLECT} is missing: build the snmp_collect target")
        env = dict(os.environ, PROGRAMDATA=str(self.dir))
        done = subprocess.run([str(COLLECT), "--db", str(self.snmp), "--netmap", str(self.netmap),
                               "--config", str(self.config), *map(str, args)],
                              capture_output=True, text=True, timeout=timeout, env=env)
        assert done.returncode == 0, done.stderr
        out = json.loads(done.stdout)
        assert "error" not in out, out
        return out

    def sql(self, path, sql, params=()):
        db = sqlite3.connect(path, timeout=10)
        try:
            db.row_factory = sqlite3.Row
            cur = db.execute(sql, params)
            rows = [dict(r) for r in cur.fetchall()]
            db.commit()
            return rows, cur.lastrowid
        finally:
            db.close()

    def add(self, sim, recording, **columns):
        columns.setdefault("name", recording)
        columns.setdefault("ip", "127.0.0.1")
        columns.setdefault("snmp_port", sim.ports[recording])
        columns.setdefault("snmp_community", recording)
        columns.setdefault("snmp_version", "v2c")
        _, rowid = self.sql(self.snmp, f"INSERT INTO snmp_devices ({', '.join(columns)}) VALUES "
                                       f"({', '.join('?' * len(columns))})", list(columns.values()))
        return rowid

    def add_map_device(self, name="dev", ip="127.0.0.1"):
        _, rowid = self.sql(self.netmap, "INSERT INTO map_devices (ip, name, device_type) VALUES (?, ?, 'cisco_ios')",
                            (ip, name))
        return rowid

    def add_interface(self, device_id, index, descr, alias=""):
        self.sql(self.snmp, "INSERT INTO snmp_interfaces (device_id, if_index, if_descr, if_alias) VALUES (?, ?, ?, ?)",
                 (device_id, index, descr, alias))

    def inventory(self, device_id):
        rows, _ = self.sql(self.snmp, "SELECT manufacturer, model, serial_number, hardware_revision, firmware_version, "
                                      "software_version, os_version, chassis_id, description FROM snmp_inventory "
                                      "WHERE device_id = ?", (device_id,))
        return rows[0] if rows else None

    def vendor(self, device_id):
        return self.sql(self.snmp, "SELECT vendor FROM snmp_devices WHERE id = ?", (device_id,))[0][0]["vendor"]

    def neighbours(self, map_id):
        rows, _ = self.sql(self.netmap, "SELECT local_interface, remote_device_id, remote_port_id, remote_system_name, "
                                        "remote_ip, remote_platform FROM lldp_neighbors WHERE device_id = ? ORDER BY id",
                           (map_id,))
        return [tuple(r.values()) for r in rows]

    def log_lines(self):
        path = self.dir / "Velmora" / "discovery_debug.log"
        return path.read_text().splitlines() if path.exists() else []

    def trace(self):
        """The discovery log's messages without their time stamps."""
        lines = self.log_lines()
        for line in lines:
            assert re.match(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ", line), line
        return [line[22:] for line in lines]


# --- inventory ---------------------------------------------------------------------------

def test_inventory_of_the_three_families(sim, tmp_path):
    stores = Stores(tmp_path)
    junos = stores.add(sim, "junos", vendor="juniper", sys_descr=JUNOS_DESCR)
    cisco = stores.add(sim, "cisco", vendor="cisco", sys_descr=CISCO_DESCR)
    meraki = stores.add(sim, "meraki", vendor="unknown", sys_descr=MERAKI_DESCR)

    assert stores.run("inventory", junos) == {"result": True}
    assert stores.inventory(junos) == {
        "manufacturer": "Juniper", "model": "EX4300-48T", "serial_number": "PE3714AB0123",
        "hardware_revision": "", "firmware_version": "", "software_version": "",
        "os_version": "JUNOS 18.4R2-S3", "chassis_id": "2C:6B:F5:00:00:01", "description": JUNOS_DESCR}

    assert stores.run("inventory", cisco) == {"result": True}
    assert stores.inventory(cisco) == {
        "manufacturer": "Cisco", "model": "WS-C2960X-24PS-L", "serial_number": "FOC1234X0AB",
        "hardware_revision": "V03", "firmware_version": "15.0(2r)EX", "software_version": "15.2(7)E4",
        "os_version": "15.2(7)E4", "chassis_id": "00:1A:2B:3C:4D:5E", "description": "Catalyst 2960X"}

    # The Meraki AP has no base MAC to find; model and serial come from its own sources and the
    # vendor learned from sysDescr and the model is written back.
    assert stores.run("inventory", meraki) == {"result": True}
    inv = stores.inventory(meraki)
    assert (inv["manufacturer"], inv["model"], inv["serial_number"]) == ("Cisco Meraki", "MR46", "Q2XD-ABCD-1234")
    assert (inv["chassis_id"], inv["description"]) == ("", MERAKI_DESCR)
    assert stores.vendor(meraki) == "cisco"


def test_a_vendor_learned_from_sysdescr_brings_the_junos_steps_on_the_next_poll(sim, tmp_path):
    stores = Stores(tmp_path)
    dev = stores.add(sim, "junos", vendor="unknown", sys_descr=JUNOS_DESCR)
    stores.run("inventory", dev)
    inv = stores.inventory(dev)
    assert stores.vendor(dev) == "juniper"
    assert (inv["os_version"], inv["model"], inv["serial_number"], inv["manufacturer"]) == (
        "JUNOS 18.4R2-S3", "", "", "")
    stores.run("inventory", dev)
    inv = stores.inventory(dev)
    assert (inv["model"], inv["serial_number"], inv["manufacturer"]) == ("EX4300-48T", "PE3714AB0123", "Juniper")


def test_inventory_over_v3_and_the_community_rule(sim, tmp_path):
    # The device says "public": the poller-wide community (the recording's name) is used.
    stores = Stores(tmp_path, {"version": "v2c", "v2c_community_read": "cisco"})
    public = stores.add(sim, "cisco", vendor="cisco", snmp_community="public", sys_descr=CISCO_DESCR)
    assert stores.run("inventory", public) == {"result": True}
    assert stores.inventory(public)["serial_number"] == "FOC1234X0AB"
    # "PUBLIC" is a community of its own: nothing answers it, the row is still written.
    capitals = stores.add(sim, "cisco", vendor="cisco", snmp_community="PUBLIC", sys_descr=CISCO_DESCR)
    assert stores.run("--timeout", 300, "inventory", capitals) == {"result": False}
    inv = stores.inventory(capitals)
    assert (inv["model"], inv["manufacturer"], inv["os_version"], inv["description"]) == (
        "", "Cisco", "15.2(7)E4", CISCO_DESCR)

    v3 = stores.add(sim, "cisco", vendor="cisco", snmp_version="v3", v3_user=V3_USER,
                    v3_auth_protocol="SHA", v3_auth_password=sim.auth_password, v3_priv_protocol="AES",
                    v3_priv_password=sim.priv_password, v3_security_level="authPriv", sys_descr=CISCO_DESCR)
    assert stores.run("inventory", v3) == {"result": True}
    inv = stores.inventory(v3)
    assert (inv["model"], inv["serial_number"], inv["chassis_id"]) == (
        "WS-C2960X-24PS-L", "FOC1234X0AB", "00:1A:2B:3C:4D:5E")


# --- neighbours --------------------------------------------------------------------------

def test_lldp_neighbours_replace_the_rows_and_skip_the_reserved_vlans(sim, tmp_path):
    stores = Stores(tmp_path)
    dev = stores.add(sim, "junos", vendor="juniper")
    map_id = stores.add_map_device("ex-1")
    stores.sql(stores.netmap, "INSERT INTO lldp_neighbors (device_id, local_interface, remote_device_id) "
                              "VALUES (?, 'old', 'gone')", (map_id,))

    assert stores.run("neighbours", dev) == {"found": 3}
    assert stores.neighbours(map_id) == [
        ("ge-0/0/1", "core-a", "xe-0/0/1", "core-a", "10.9.0.1", ""),
        ("ge-0/0/3", "edge-b", "Vlan1002", "edge-b", "10.9.0.3", ""),  # other spellings are stored
    ]
    trace = stores.trace()
    assert trace[:9] == ["=" * 44, "Starting pollDeviceNeighbors", f"deviceId: {dev}", "deviceName: junos",
                         "ip: 127.0.0.1", f"port: {sim.ports['junos']}", "vendorStr: juniper",
                         "vendor enum: juniper", "config created"]
    assert "community: ********" in trace and not any("junos" in t for t in trace if t.startswith("community"))
    assert "getAllNeighbors returned: success=true neighbors=3" in trace
    assert "LLDP port 2 = ge-0/0/2" in trace
    assert trace[-3:] == ["Finished storing neighbors", "pollDeviceNeighbors complete for junos, returning 3",
                          "=" * 44]
    # The map store's own lines share the file.
    assert any(t.startswith("[STORE] Storing neighbor: deviceId=") for t in trace)


def test_cdp_reports_are_named_after_the_stored_interfaces(sim, tmp_path):
    stores = Stores(tmp_path)
    dev = stores.add(sim, "cisco", vendor="cisco")
    map_id = stores.add_map_device("cat-1")
    stores.add_interface(dev, 1, "ShouldNotWin")  # LLDP's own name for port 1 wins
    stores.add_interface(dev, 10102, "", "phone-port")  # no description: the alias
    assert stores.run("neighbours", dev) == {"found": 3}
    assert stores.neighbours(map_id) == [
        ("GigabitEthernet1/0/1", "core-sw1", "Gi0/1", "core-sw1", "10.0.0.1", ""),
        ("phone-port", "phone-1", "Port 1", "phone-1", "10.1.2.3", "Cisco IP Phone 8841"),
        ("ifIndex 10103", "rtr-1", "GigabitEthernet0/0", "rtr-1", "10.1.2.4", "cisco ISR4331"),
    ]


def test_a_failed_query_keeps_the_stored_neighbours(sim, tmp_path, silent_peer):
    stores = Stores(tmp_path)
    dev = stores.add(sim, "junos", vendor="juniper")
    map_id = stores.add_map_device("ex-1")
    stores.run("neighbours", dev)
    before = stores.neighbours(map_id)
    assert len(before) == 2

    stores.sql(stores.snmp, "UPDATE snmp_devices SET snmp_port = ? WHERE id = ?", (silent_peer.port, dev))
    assert stores.run("--timeout", 300, "neighbours", dev) == {"found": 0}
    assert stores.neighbours(map_id) == before
    assert "Query failed, keeping the stored neighbors of map device %d" % map_id in stores.trace()

    # SNMP switched off: nothing asked, nothing touched.
    stores.sql(stores.snmp, "UPDATE snmp_devices SET snmp_version = 'NONE' WHERE id = ?", (dev,))
    sent = len(silent_peer.datagrams)
    assert stores.run("neighbours", dev) == {"found": 0}
    assert stores.trace()[-1] == "SNMP disabled, skipping"
    assert len(silent_peer.datagrams) == sent and stores.neighbours(map_id) == before


def test_a_device_off_the_map_stores_nothing_but_counts(sim, tmp_path):
    stores = Stores(tmp_path)
    dev = stores.add(sim, "junos", vendor="juniper")
    stores.add_map_device("elsewhere", ip="10.99.0.1")
    assert stores.run("neighbours", dev) == {"found": 3}
    assert stores.sql(stores.netmap, "SELECT COUNT(*) AS n FROM lldp_neighbors")[0][0]["n"] == 0


def test_discovery_over_all_online_devices(sim, tmp_path):
    stores = Stores(tmp_path)
    stores.add(sim, "junos", name="a-junos", vendor="juniper", status="online")
    stores.add(sim, "cisco", name="b-cisco", vendor="cisco", status="online")
    stores.add(sim, "cisco", name="c-off", vendor="cisco", status="offline")
    stores.add(sim, "cisco", name="d-disabled", vendor="cisco", status="online", snmp_enabled=0)
    stores.add(sim, "cisco", name="e-capital", vendor="cisco", status="Online")

    out = stores.run("--task", "task_1_1700000000", "all-neighbours")
    assert out == {"progress": [[10, "Polling device 1/2: a-junos"], [50, "Polling device 2/2: b-cisco"]]}
    trace = stores.trace()
    assert trace[:5] == ["=" * 40, "Starting pollAllDevicesNeighbors", "taskId: task_1_1700000000",
                         "Total devices from database: 5", "Online devices to poll: 2"]
    assert trace[-5:] == ["=" * 40, "pollAllDevicesNeighbors COMPLETE", "Total neighbors: 6", "Devices polled: 2",
                          "=" * 40]
    assert "Task updated: progress=50 msg=Polling device 2/2: b-cisco" in trace

    # Nobody listening: a warning before each device, the polls go on.
    (stores.dir / "Velmora" / "discovery_debug.log").unlink()
    assert stores.run("--task", "t", "--no-listener", "all-neighbours") == {"progress": []}
    trace = stores.trace()
    assert trace.count("WARNING: globalTaskManager is nil!") == 2 and "Devices polled: 2" in trace
    # No task id: no progress at all.
    (stores.dir / "Velmora" / "discovery_debug.log").unlink()
    assert stores.run("all-neighbours") == {"progress": []}
    assert "Updating task progress..." not in stores.trace()


# --- MAC table ---------------------------------------------------------------------------

def test_mac_table_is_replaced_after_a_good_poll_only(sim, tmp_path, silent_peer):
    stores = Stores(tmp_path)
    dev = stores.add(sim, "cisco", vendor="cisco")
    stores.add_interface(dev, 10105, "GigabitEthernet1/0/5")
    stores.sql(stores.snmp, "INSERT INTO snmp_mac_table (device_id, mac_address) VALUES (?, 'AA:AA:AA:AA:AA:AA')",
               (dev,))
    assert stores.run("mac", dev) == {"count": 3}
    rows, _ = stores.sql(stores.snmp, "SELECT mac_address, if_index, if_name, bridge_port FROM snmp_mac_table "
                                      "WHERE device_id = ? ORDER BY mac_address", (dev,))
    assert [tuple(r.values()) for r in rows] == [
        ("00:1A:B9:01:02:03", 10105, "GigabitEthernet1/0/5", 5),
        ("00:1A:B9:01:02:04", 10106, "", 6),  # no stored interface for its ifIndex
        ("00:1A:B9:01:02:05", 10105, "GigabitEthernet1/0/5", 5),
    ]

    stores.sql(stores.snmp, "UPDATE snmp_devices SET snmp_port = ? WHERE id = ?", (silent_peer.port, dev))
    assert stores.run("--timeout", 300, "mac", dev) == {"count": 0}
    assert len(stores.sql(stores.snmp, "SELECT * FROM snmp_mac_table WHERE device_id = ?", (dev,))[0]) == 3
    assert any(t.startswith("[SNMP MAC] Failed to get MAC table from cisco: ") for t in stores.trace())

    # A device whose table is empty: a line, the rows of another device untouched.
    meraki = stores.add(sim, "meraki", vendor="cisco")
    assert stores.run("mac", meraki) == {"count": 0}
    assert stores.trace()[-1] == "[SNMP MAC] Empty MAC table from meraki"


def test_mac_table_version_choice(sim, tmp_path):
    stores = Stores(tmp_path, {"version": "v2c", "v2c_community_read": "cisco"})
    # The device's own v3 settings, words in any case.
    v3 = stores.add(sim, "cisco", snmp_version="v3", v3_user=V3_USER, v3_auth_protocol="sha-1",
                    v3_auth_password=sim.auth_password, v3_priv_protocol="AES-128",
                    v3_priv_password=sim.priv_password, v3_security_level="AuthPriv")
    assert stores.run("mac", v3) == {"count": 3}
    # "v3" without a user is polled over v2c, an empty community taking the poller-wide one.
    no_user = stores.add(sim, "cisco", snmp_version="v3", v3_user="", snmp_community="")
    assert stores.run("mac", no_user) == {"count": 3}
    # An unknown privacy word means none, which authPriv cannot go with: nothing is sent.
    wrong = stores.add(sim, "cisco", snmp_version="3", v3_user=V3_USER, v3_auth_protocol="SHA",
                       v3_auth_password=sim.auth_password, v3_priv_protocol="blowfish",
                       v3_priv_password=sim.priv_password, v3_security_level="authPriv")
    assert stores.run("--timeout", 500, "mac", wrong) == {"count": 0}
    assert stores.trace()[-1].endswith("slAuthPriv needs a privacy protocol")
