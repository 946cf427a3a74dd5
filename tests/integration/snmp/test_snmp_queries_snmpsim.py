"""Device queries against snmpsim recordings of LLDP-MIB, CISCO-CDP-MIB, BRIDGE-MIB,
ENTITY-MIB, IP-MIB and vendor CPU/memory tables, over version 2c and version 3.

"lab" is a Cisco access switch with everything filled in; "bare" is a host that answers its
system group and nothing else, for the fallbacks.
"""
import pytest

from snmpsim_agent import SnmpsimAgent

REM = "1.0.8802.1.1.2.1.4.1.1"
MAN = "1.0.8802.1.1.2.1.4.2.1"
CDP = "1.3.6.1.4.1.9.9.23.1.2.1.1"


def lldp_neighbor(port, index, chassis_subtype, chassis, port_subtype, port_id, port_desc, sys_name, sys_desc):
    idx = f"0.{port}.{index}"
    return [
        (f"{REM}.4.{idx}", 2, chassis_subtype), (f"{REM}.5.{idx}", *chassis),
        (f"{REM}.6.{idx}", 2, port_subtype), (f"{REM}.7.{idx}", *port_id),
        (f"{REM}.8.{idx}", 4, port_desc), (f"{REM}.9.{idx}", 4, sys_name), (f"{REM}.10.{idx}", 4, sys_desc),
    ]


def man_addr(port, index, ip):
    idx = f"0.{port}.{index}.1.4.{ip}"
    return [(f"{MAN}.3.{idx}", 2, 2), (f"{MAN}.4.{idx}", 2, port)]


SYSTEM_LAB = [
    ("1.3.6.1.2.1.1.1.0", 4, "Cisco IOS Software, C2960X Software (C2960X-UNIVERSALK9-M), Version 15.2(7)E4"),
    ("1.3.6.1.2.1.1.2.0", 6, "1.3.6.1.4.1.9.1.1208"),
    ("1.3.6.1.2.1.1.3.0", 67, 123456),
    ("1.3.6.1.2.1.1.5.0", 4, "lab-sw1"),
    ("1.3.6.1.2.1.2.1.0", 2, 2),
    ("1.3.6.1.2.1.2.2.1.1.1", 2, 1), ("1.3.6.1.2.1.2.2.1.1.10101", 2, 10101),
    ("1.3.6.1.2.1.2.2.1.2.1", 4, "Vlan1"), ("1.3.6.1.2.1.2.2.1.2.10101", 4, "GigabitEthernet1/0/1"),
    ("1.3.6.1.2.1.2.2.1.10.10101", 65, 4294967295),
]

LAB = SYSTEM_LAB + [
    # LLDP local system: a MAC chassis id, three named ports
    ("1.0.8802.1.1.2.1.3.1.0", 2, 4), ("1.0.8802.1.1.2.1.3.2.0", "4x", "001a2b3c4d5e"),
    ("1.0.8802.1.1.2.1.3.7.1.4.1", 4, "GigabitEthernet1/0/1"),
    ("1.0.8802.1.1.2.1.3.7.1.4.2", 4, "GigabitEthernet1/0/2"),
    ("1.0.8802.1.1.2.1.3.7.1.4.3", 4, "GigabitEthernet1/0/3"),
]
LAB += lldp_neighbor(1, 1, 4, ("4x", "00aabbccddee"), 5, (4, "Gi0/1"), "uplink", "core-sw1", "Core switch")
# chassis id subtype local: eight printable characters stay a name; a numeric port id
# gives way to the port description; no system name
LAB += lldp_neighbor(2, 1, 7, (4, "core-sw2"), 7, (4, "1001"), "ge-0/0/1", "", "Edge router")
# a second neighbour on the same local port, with MAC chassis and port ids
LAB += lldp_neighbor(2, 2, 4, ("4x", "001122334455"), 3, ("4x", "001122334466"), "eth0", "ap-7", "Access point")
LAB += man_addr(1, 1, "10.0.0.1") + man_addr(2, 1, "10.0.0.2") + man_addr(2, 2, "10.0.0.3")
LAB += [
    # CDP: the same core switch on local port 1 (a duplicate of the LLDP neighbour), a phone
    (f"{CDP}.4.1.1", "4x", "0a000001"), (f"{CDP}.6.1.1", 4, "core-sw1"), (f"{CDP}.7.1.1", 4, "Gi0/1"),
    (f"{CDP}.4.10101.3", "4x", "0a010203"), (f"{CDP}.5.10101.3", 4, "Cisco IP Phone firmware"),
    (f"{CDP}.6.10101.3", 4, "phone-1.example.com"), (f"{CDP}.7.10101.3", 4, "Port 1"),
    (f"{CDP}.8.10101.3", 4, "Cisco IP Phone 8841"), (f"{CDP}.9.10101.3", "4x", "00000090"),
    # BRIDGE-MIB: two learned addresses, one bridge port mapped
    ("1.3.6.1.2.1.17.1.1.0", "4x", "001a2b3c4d5f"),
    ("1.3.6.1.2.1.17.1.4.1.2.5", 2, 10105),
    ("1.3.6.1.2.1.17.4.3.1.2.0.26.185.1.2.3", 2, 5),
    ("1.3.6.1.2.1.17.4.3.1.2.0.26.185.1.2.4", 2, 6),
    # ENTITY-MIB: a module, then the chassis at 1001
    ("1.3.6.1.2.1.47.1.1.1.1.5.1", 2, 9), ("1.3.6.1.2.1.47.1.1.1.1.5.1001", 2, 3),
    ("1.3.6.1.2.1.47.1.1.1.1.2.1001", 4, "Catalyst 2960X"), ("1.3.6.1.2.1.47.1.1.1.1.7.1001", 4, "Switch 1"),
    ("1.3.6.1.2.1.47.1.1.1.1.11.1001", 4, "FOC1234X0AB"), ("1.3.6.1.2.1.47.1.1.1.1.12.1001", 4, "Cisco"),
    ("1.3.6.1.2.1.47.1.1.1.1.13.1001", 4, "WS-C2960X-24PS-L"),
    # IP-MIB ARP table
    ("1.3.6.1.2.1.4.22.1.2.12.10.0.0.5", "4x", "001a2b3c4d5e"),
    ("1.3.6.1.2.1.4.22.1.2.12.10.0.0.6", "4x", "0011223344"),
    # Meraki device table: short values first, then a serial with blanks around it
    ("1.3.6.1.4.1.29671.1.1.4.1.8.1", 4, "abc"),
    ("1.3.6.1.4.1.29671.1.1.4.1.8.2", "4x", "20205132585a2d414243442d3132333420"),
    # vendor CPU and memory objects
    ("1.3.6.1.4.1.9.2.1.56.0", 66, 11), ("1.3.6.1.4.1.9.2.1.57.0", 66, 9), ("1.3.6.1.4.1.9.2.1.58.0", 66, 8),
    ("1.3.6.1.4.1.9.9.48.1.1.1.5.1", 66, 3000000), ("1.3.6.1.4.1.9.9.48.1.1.1.6.1", 66, 9000000),
    ("1.3.6.1.4.1.2636.3.1.13.1.8.9.1.0.0", 66, 12), ("1.3.6.1.4.1.2636.3.1.13.1.11.9.1.0.0", 66, 40),
    ("1.3.6.1.4.1.1916.1.32.1.4.1.9.1", 4, "5.2"), ("1.3.6.1.4.1.1916.1.32.2.2.1.4.1", 66, 100000),
    ("1.3.6.1.4.1.11.2.14.11.5.1.9.6.1.0", 2, 17),
    ("1.3.6.1.4.1.11.2.14.11.5.1.1.2.1.1.1.5.1", 66, 0),
    ("1.3.6.1.4.1.11.2.14.11.1.2.9.1.3.1", 66, 0), ("1.3.6.1.4.1.11.2.14.11.1.2.9.1.4.1", 66, 123456),
    ("1.3.6.1.2.1.25.3.3.1.2.196608", 2, 7),
    ("1.3.6.1.2.1.25.2.3.1.4.1", 2, 1024), ("1.3.6.1.2.1.25.2.3.1.5.1", 2, 4000),
]

BARE = [("1.3.6.1.2.1.1.1.0", 4, "Linux bare 5.10.0"), ("1.3.6.1.2.1.1.2.0", 6, "1.3.6.1.4.1.8072.3.2.10"),
        ("1.3.6.1.2.1.1.3.0", 67, 100)]

VERSIONS = ["v2c", "v3"]


@pytest.fixture(scope="module")
def sim():
    agent = SnmpsimAgent({"lab": LAB, "bare": BARE}).start()
    yield agent
    agent.cleanup()


def run(query, sim, name, version, *args):
    return query(*sim.args(name, version), "--timeout", 2000, *args)


def has_line(lines, text):
    return any(text in line for line in lines)


@pytest.mark.parametrize("version", VERSIONS)
def test_system_interfaces_ucd_and_connection(query, sim, version):
    v3 = version == "v3"
    out, _ = run(query, sim, "lab", version, "detect", "127.0.0.1")
    assert (out["success"], out["vendor"], out["ciscoAppliance"]) == (True, "cisco", False)
    out, _ = run(query, sim, "bare", version, "detect", "127.0.0.1")
    # net-snmp's enterprise and a Linux description: no vendor, but a Cisco-made appliance
    # if the device is stored as Cisco.
    assert (out["vendor"], out["meraki"], out["ciscoAppliance"]) == ("unknown", False, True)
    out, _ = run(query, sim, "bare", version, "system", "127.0.0.1")
    assert [v["kind"] for v in out["varBinds"][3:]] in (["svkNoSuchObject"] * 3, ["svkNoSuchInstance"] * 3)

    out, lines = run(query, sim, "lab", version, "test", "127.0.0.1")
    assert out["success"]
    assert out["message"] == ("Connected (v3): " if v3 else "Connected: ") + SYSTEM_LAB[0][2]
    if not v3:
        assert lines == []  # the connection test prints nothing of its own

    out, _ = run(query, sim, "lab", version, "if-count", "127.0.0.1")
    assert [(v["kind"], v["text"]) for v in out["varBinds"]] == [("svkInteger", "2")]
    out, _ = run(query, sim, "lab", version, "if-table", "127.0.0.1")
    assert [(v["oid"], v["text"]) for v in out["varBinds"]] == [
        ("1.3.6.1.2.1.2.2.1.1.1", "1"), ("1.3.6.1.2.1.2.2.1.1.10101", "10101"),
        ("1.3.6.1.2.1.2.2.1.2.1", "Vlan1"), ("1.3.6.1.2.1.2.2.1.2.10101", "GigabitEthernet1/0/1"),
        ("1.3.6.1.2.1.2.2.1.10.10101", "4294967295")]

    # A device without UCD-SNMP-MIB answers the eight objects with exceptions: still a success.
    tag = "[SNMP V3]" if v3 else "[SNMP]"
    out, lines = run(query, sim, "bare", version, "ucd", "127.0.0.1")
    assert out["success"] and len(out["varBinds"]) == 8
    assert has_line(lines, f"{tag} UCD-SNMP-MIB query successful for 127.0.0.1 - got 8 values")


@pytest.mark.parametrize("version", VERSIONS)
def test_lldp_neighbours_joined_on_the_full_index(query, sim, version):
    tag = "[SNMP]" if version == "v2c" else "[SNMPv3]"
    out, lines = run(query, sim, "lab", version, "lldp", "127.0.0.1")
    assert out["success"] and out["error"] == ""
    assert out["localPortNames"] == {"1": "GigabitEthernet1/0/1", "2": "GigabitEthernet1/0/2",
                                     "3": "GigabitEthernet1/0/3"}
    by_id = {n["remoteDeviceId"]: n for n in out["neighbors"]}
    assert set(by_id) == {"core-sw1", "core-sw2", "ap-7"}
    core = by_id["core-sw1"]
    assert (core["protocol"], core["localPort"], core["localIfIndex"]) == ("LLDP", "GigabitEthernet1/0/1", 1)
    assert (core["remotePortId"], core["remotePortDesc"], core["remoteIp"]) == ("Gi0/1", "uplink", "10.0.0.1")
    assert core["remoteSysDesc"] == "Core switch" and core["remotePlatform"] == ""
    # A name of eight letters without the MAC subtype stays a name.
    edge = by_id["core-sw2"]
    assert (edge["remotePortId"], edge["remoteIp"]) == ("ge-0/0/1", "10.0.0.2")
    # Two neighbours on one port each get their own address.
    ap = by_id["ap-7"]
    assert (ap["remotePortId"], ap["remoteIp"], ap["localIfIndex"]) == ("00:11:22:33:44:66", "10.0.0.3", 2)
    assert has_line(lines, f"{tag} Getting LLDP neighbors from 127.0.0.1")
    assert has_line(lines, f"{tag} Got 3 LLDP local port descriptions")
    assert has_line(lines, f"{tag} Found 3 LLDP neighbors (basic info)")
    assert has_line(lines, f"{tag} Resolved local port 2 to GigabitEthernet1/0/2")
    assert has_line(lines, f"{tag} Found 3 LLDP management addresses")
    assert has_line(lines, f"{tag} Final LLDP neighbors: 3")
    assert has_line(lines, "[LLDP] ChassisId key=0.1.1 value=00:AA:BB:CC:DD:EE")
    assert has_line(lines, "[LLDP] Found management IP: key=0.2.2 ip=10.0.0.3")
    local_tag = "[LLDP] Local port " if version == "v2c" else "[LLDP v3] Local port "
    assert has_line(lines, local_tag + "1 = GigabitEthernet1/0/1")
    # Only version 2c reports each address match.
    assert has_line(lines, "[SNMP] Matched IP 10.0.0.3 to neighbor on port 2") == (version == "v2c")


@pytest.mark.parametrize("version", VERSIONS)
def test_cdp_cache(query, sim, version):
    tag = "[SNMP]" if version == "v2c" else "[SNMPv3]"
    out, lines = run(query, sim, "lab", version, "cdp", "127.0.0.1")
    assert out["success"]
    by_id = {n["remoteDeviceId"]: n for n in out["neighbors"]}
    assert set(by_id) == {"core-sw1", "phone-1"}
    phone = by_id["phone-1"]
    assert phone["localPort"] == "ifIndex 10101" and phone["localIfIndex"] == 10101
    assert (phone["remoteIp"], phone["remotePortId"], phone["remoteCapabilities"]) == ("10.1.2.3", "Port 1", "00:00:00:90")
    assert phone["remotePlatform"] == phone["remotePortDesc"] == "Cisco IP Phone 8841"
    assert has_line(lines, "[CDP] Parsed IP from raw bytes: 10.1.2.3")
    assert has_line(lines, "[CDP] Found neighbor IP: 10.1.2.3")
    assert has_line(lines, f"{tag} Getting CDP neighbors from 127.0.0.1")
    assert has_line(lines, f"{tag} Found 2 CDP neighbors")


@pytest.mark.parametrize("version", VERSIONS)
def test_neighbour_collection_by_vendor(query, sim, version):
    out, lines = run(query, sim, "lab", version, "neighbors", "127.0.0.1", "cisco")
    assert out["success"] and out["error"] == ""
    ids = [(n["protocol"], n["remoteDeviceId"]) for n in out["neighbors"]]
    # LLDP first; CDP's core-sw1 on the same local port is a duplicate and is dropped.
    assert [p for p, _ in ids] == ["LLDP"] * 3 + ["CDP"]
    assert ("CDP", "phone-1") in ids and ("CDP", "core-sw1") not in ids
    assert out["localPortNames"]["1"] == "GigabitEthernet1/0/1"

    # A Juniper device is never asked for CDP; an unknown one is when LLDP found nobody.
    # An empty table is a successful version 2c walk but a failed version 3 walk ("No data
    # returned"), so over version 3 both protocols fail on a device without them.
    v3 = version == "v3"
    out, lines = run(query, sim, "bare", version, "neighbors", "127.0.0.1", "juniper")
    assert out["neighbors"] == [] and not has_line(lines, "CDP")
    assert (out["success"], out["error"]) == ((False, "No data returned") if v3 else (True, ""))
    out, lines = run(query, sim, "bare", version, "neighbors", "127.0.0.1", "unknown")
    assert out["neighbors"] == [] and out["success"] == (not v3)
    assert has_line(lines, "Getting CDP neighbors from 127.0.0.1")
    out, lines = run(query, sim, "lab", version, "neighbors", "127.0.0.1", "unknown")
    assert len(out["neighbors"]) == 3 and not has_line(lines, "CDP")


@pytest.mark.parametrize("version", VERSIONS)
def test_mac_table_arp_and_device_mac(query, sim, version):
    tag = "[SNMP]" if version == "v2c" else "[SNMPv3]"
    out, lines = run(query, sim, "lab", version, "mac-table", "127.0.0.1")
    assert out["success"]
    assert [(e["macAddress"], e["bridgePort"], e["ifIndex"], e["vlan"], e["status"]) for e in out["entries"]] == [
        ("00:1A:B9:01:02:03", 5, 10105, 0, 3), ("00:1A:B9:01:02:04", 6, 0, 0, 3)]
    assert has_line(lines, f"{tag} Getting MAC address table from 127.0.0.1")
    assert has_line(lines, f"{tag} Found 2 MAC table entries")
    assert has_line(lines, "[SNMP] Got 1 bridge port to ifIndex mappings") == (version == "v2c")

    out, lines = run(query, sim, "lab", version, "arp", "127.0.0.1")
    assert out == {"success": True, "error": "",
                   "entries": [{"ip": "10.0.0.5", "mac": "00:1A:2B:3C:4D:5E", "ifIndex": 12, "mediaType": 3}]}
    assert has_line(lines, f"{tag} Found 1 ARP entries")

    debug_tag = "[MAC Discovery]" if version == "v2c" else "[MAC Discovery v3]"
    out, lines = run(query, sim, "lab", version, "--debug", "device-mac", "127.0.0.1", "cisco")
    assert out["mac"] == "00:1A:2B:3C:4D:5E"
    assert has_line(lines, f"[SNMP DEBUG] {debug_tag} Starting for 127.0.0.1 (vendor: cisco)")
    assert has_line(lines, f"[SNMP DEBUG] {debug_tag} Success via LLDP-MIB: 00:1A:2B:3C:4D:5E")

    out, lines = run(query, sim, "bare", version, "--debug", "device-mac", "127.0.0.1")
    assert out["mac"] == ""
    assert has_line(lines, f"{debug_tag} Failed - no valid MAC found for 127.0.0.1")


@pytest.mark.parametrize("version", VERSIONS)
def test_entity_inventory_and_meraki_serial(query, sim, version):
    out, _ = run(query, sim, "lab", version, "entity", "127.0.0.1")
    assert out["success"]
    oids = [v["oid"] for v in out["varBinds"]]
    columns = [2, 7, 8, 9, 10, 11, 12, 13] if version == "v2c" else [2, 8, 9, 10, 11, 12, 13]
    assert oids == [f"1.3.6.1.2.1.47.1.1.1.1.{c}.1001" for c in columns]
    texts = {v["oid"]: v["text"] for v in out["varBinds"]}
    assert texts["1.3.6.1.2.1.47.1.1.1.1.11.1001"] == "FOC1234X0AB"

    out, _ = run(query, sim, "lab", version, "meraki", "127.0.0.1")
    assert out["serial"] == "Q2XZ-ABCD-1234"
    out, _ = run(query, sim, "bare", version, "meraki", "127.0.0.1")
    assert out["serial"] == ""


@pytest.mark.parametrize("version", VERSIONS)
def test_vendor_cpu_memory(query, sim, version):
    v3 = version == "v3"
    tag = "[SNMP V3]" if v3 else "[SNMP]"
    out, lines = run(query, sim, "lab", version, "cpu-memory", "127.0.0.1", "cisco")
    assert [v["text"] for v in out["cpu"]["varBinds"]] == ["11", "9", "8"]
    assert [v["oid"] for v in out["memory"]["varBinds"]] == ["1.3.6.1.4.1.9.9.48.1.1.1.5.1", "1.3.6.1.4.1.9.9.48.1.1.1.6.1"]
    assert not has_line(lines, "HOST-RESOURCES")

    # Juniper: version 2c walks the whole operating table, version 3 only its CPU column.
    out, lines = run(query, sim, "lab", version, "cpu-memory", "127.0.0.1", "juniper")
    assert len(out["cpu"]["varBinds"]) == (1 if v3 else 2)
    assert has_line(lines, "[SNMP] Juniper jnxOperatingTable succeeded: 2 values") == (not v3)

    out, lines = run(query, sim, "lab", version, "cpu-memory", "127.0.0.1", "extreme")
    assert [v["text"] for v in out["cpu"]["varBinds"]][:1] == ["5.2"]
    assert has_line(lines, "[SNMP] Extreme newer OIDs succeeded: 1 CPU entries, 1 mem entries") == (not v3)
    assert has_line(lines, "[SNMP V3] Trying Extreme Networks newer OIDs...") == v3

    # HP memory: a 0 does not pass; version 2c takes the HP-ICF objects, version 3 asks
    # other objects and falls back to HOST-RESOURCES.
    out, lines = run(query, sim, "lab", version, "cpu-memory", "127.0.0.1", "hp")
    assert out["cpu"]["varBinds"][0]["text"] == "17"
    if v3:
        assert has_line(lines, "[SNMP V3] HP: Falling back to HOST-RESOURCES-MIB for memory")
        assert out["memory"]["varBinds"][0]["oid"].startswith("1.3.6.1.2.1.25.2.3.1.")
    else:
        assert has_line(lines, "[SNMP] HP: HP-ICF-SYSTEM-MIB returned data: 123456")
        assert [v["text"] for v in out["memory"]["varBinds"]] == ["0", "123456"]


@pytest.mark.parametrize("version", VERSIONS)
def test_fallbacks_on_a_device_without_vendor_objects(query, sim, version):
    v3 = version == "v3"
    tag = "[SNMP V3]" if v3 else "[SNMP]"
    out, lines = run(query, sim, "bare", version, "cpu-memory", "127.0.0.1", "fortinet")
    # The three exception rows pass the first step; both checks then fall back.
    kinds = [v["kind"] for v in out["cpu"]["varBinds"]]
    assert len(kinds) == 3 and set(kinds) <= {"svkNoSuchObject", "svkNoSuchInstance"}
    assert has_line(lines, f"{tag} Trying Fortinet OIDs...")
    assert has_line(lines, "FortiSwitch") is False
    assert has_line(lines, f"{tag} Vendor-specific CPU OIDs failed or unusable for fortinet, trying HOST-RESOURCES-MIB...")
    assert has_line(lines, f"{tag} Vendor-specific memory OIDs failed for fortinet, trying HOST-RESOURCES-MIB...")

    out, lines = run(query, sim, "bare", version, "cpu-memory", "127.0.0.1", "dell")
    # Version 3 reads only HOST-RESOURCES for Dell; version 2c runs its cascade first.
    assert has_line(lines, "[SNMP] Trying Dell Networking OIDs...") == (not v3)
    assert has_line(lines, f"{tag} Vendor-specific CPU OIDs failed or unusable for dell, trying HOST-RESOURCES-MIB...")

    out, lines = run(query, sim, "bare", version, "cpu-memory", "127.0.0.1", "ubiquiti")
    if v3:
        assert has_line(lines, "[SNMP V3] Trying Ubiquiti OIDs...")
    else:
        assert has_line(lines, "[SNMP] Ubiquiti standard OIDs succeeded: 3 values")
