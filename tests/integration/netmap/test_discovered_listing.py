"""The discovered-device views through netmap-enrich on a real netmap.db: the listing that
sets network gear apart (by vendor name, by MAC prefix, by being on the map), the per-kind
counts, and the reclassification that marks gear from neighbour reports, host names and MAC
prefixes and drops records of inventory devices."""
import sqlite3

from enrichment_peers import run_driver


def db(program_data, sql, params=()):
    con = sqlite3.connect(str(program_data / "Velmora" / "netmap.db"), timeout=30)
    try:
        rows = con.execute(sql, params).fetchall()
        con.commit()
        return rows
    finally:
        con.close()


def add(program_data, ip, category, mac=None, vendor=None, hostname=None, active=1):
    db(program_data, "INSERT INTO discovered_devices (ip, device_category, mac_address, vendor, hostname, is_active, "
                     "last_seen) VALUES (?, ?, ?, ?, ?, ?, datetime('now', ?))",
       (ip, category, mac, vendor, hostname, active, f"-{int(ip.rsplit('.', 1)[1])} minutes"))


def run(program_data, *args):
    """The driver's answer and its console lines, without the store's opening lines."""
    answer, lines = run_driver(program_data, "--no-snmp", *args)
    return answer, [line for line in lines if not line.startswith("[NetMap DB]")]


def category(program_data, ip):
    rows = db(program_data, "SELECT device_category, vendor FROM discovered_devices WHERE ip = ?", (ip,))
    return rows[0] if rows else None


def test_listing_counts_and_reclassification(program_data):
    run_driver(program_data, "--no-snmp", "counts")
    db(program_data, "INSERT INTO map_devices (switch_id, ip, name) VALUES (5, '10.7.0.1', 'Lab-Box'), "
                     "(-3, '10.7.0.50', 'manual box')")
    switch_map_id = db(program_data, "SELECT id FROM map_devices WHERE switch_id = 5")[0][0]
    db(program_data, "INSERT INTO lldp_neighbors (device_id, remote_ip, remote_platform) VALUES "
                     "(?, '10.7.0.13', 'Cisco IOS Software, C3850'), (?, '10.7.0.14', 'Cisco IOS Software, C3850')",
       (switch_map_id, switch_map_id))
    add(program_data, "10.7.0.10", "printer", "00:00:0c:01:02:03")            # gear by MAC, re-marked by the listing
    add(program_data, "10.7.0.11", "camera", "00:00:0c:01:02:04", "Cisco")  # exempt: listed
    add(program_data, "10.7.0.12", "printer", "", "Cisco")                 # network vendor name: hidden, not re-marked
    add(program_data, "10.7.0.13", "phone", "1:2")                          # exempt from the neighbour rule
    add(program_data, "10.7.0.14", "unknown", "1:2")                        # switch platform, short MAC: marked
    add(program_data, "10.7.0.1", "server", "aa:bb:cc:00:00:01")           # address of an inventory device
    add(program_data, "10.7.0.15", "server", None, None, "lab-box")         # its name in another case
    add(program_data, "10.7.0.50", "iot", "aa:bb:cc:00:00:02")             # a manual device hides nothing
    add(program_data, "10.7.0.16", "access_point", "00:0b:86:00:00:01", "Aruba")  # the scan import's AP text
    add(program_data, "10.7.0.17", "server", "aa:bb:cc:00:00:03", "Cisco Systems")  # not the whole name
    add(program_data, "10.7.0.18", "Printer", "aa:bb:cc:00:00:04", active=0)  # inactive
    add(program_data, "10.7.0.19", "computer", "00:00:0c:09:09:09")         # gear by MAC, for the reclassification
    add(program_data, "10.7.0.20", "PHONE", "aa:bb:cc:00:00:05")

    counts, _ = run(program_data, "counts")
    assert counts == {"total": 12, "phones": 2, "printers": 2, "cameras": 1, "access_points": 1, "servers": 3,
                      "iot": 1, "computers": 1, "other": 1}

    listed, lines = run(program_data, "list")
    assert [row["ip"] for row in listed] == ["10.7.0.11", "10.7.0.13", "10.7.0.14", "10.7.0.16", "10.7.0.17",
                                             "10.7.0.20", "10.7.0.50"]
    assert list(listed[0]) == ["id", "ip", "mac_address", "hostname", "device_category", "vendor", "discovered_via",
                               "connected_to_device_id", "connected_to_port", "first_seen", "last_seen",
                               "is_active", "notes", "connected_device_name", "connected_device_ip"]
    assert listed[1]["vendor"] == "" and listed[1]["is_active"] is True and listed[1]["connected_to_device_id"] == 0
    assert lines == ["[GetDiscoveredDevices] Filtered out network device by MAC: 00:00:0c:01:02:03 (Cisco)",
                     "[GetDiscoveredDevices] Filtered out network device by MAC: 00:00:0c:09:09:09 (Cisco)"]
    assert category(program_data, "10.7.0.10") == ("network_device", "Cisco")
    assert category(program_data, "10.7.0.19") == ("network_device", "Cisco")
    assert category(program_data, "10.7.0.12") == ("printer", "Cisco")
    assert category(program_data, "10.7.0.16") == ("access_point", "Aruba")

    marked, lines = run(program_data, "reclassify")
    assert marked == 1
    assert lines == ["[Reclassify] Marked as network_device:  (10.7.0.14, MAC: 1:2) - platform/hostname",
                     "[Reclassify] Removed 1 devices that exist in network topology"]
    assert category(program_data, "10.7.0.1") is None
    assert category(program_data, "10.7.0.13") == ("phone", None)
    assert category(program_data, "10.7.0.15") == ("server", None)  # the purge compares names exactly
    listed, _ = run(program_data, "list")
    assert [row["ip"] for row in listed] == ["10.7.0.11", "10.7.0.13", "10.7.0.16", "10.7.0.17", "10.7.0.20",
                                             "10.7.0.50"]

    printers, _ = run(program_data, "list", "printer")
    assert printers == []
    phones, _ = run(program_data, "list", "phone")
    assert [row["ip"] for row in phones] == ["10.7.0.13"]
    for text in ["PHONE", "network_device"]:
        assert [row["ip"] for row in run(program_data, "list", text)[0]] == (
            ["10.7.0.20"] if text == "PHONE" else [])

    counts, _ = run(program_data, "counts")
    assert counts == {"total": 11, "phones": 2, "printers": 1, "cameras": 1, "access_points": 1, "servers": 2,
                      "iot": 1, "computers": 0, "other": 3}
    # Nothing left to mark, nothing on the map: no line at all.
    marked, lines = run(program_data, "reclassify")
    assert marked == 0 and lines == []
