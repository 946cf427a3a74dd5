"""The scan import through netmap-enrich on a real netmap.db: new, incomplete and complete
records, the vendor and category precedence of script fields, MAC prefix table and host
name, and a write that the database refuses (counted as failed, not as imported)."""
import json
import sqlite3

from enrichment_peers import run_driver


def netmap_rows(program_data, sql, params=()):
    con = sqlite3.connect(str(program_data / "Velmora" / "netmap.db"), timeout=30)
    try:
        rows = con.execute(sql, params).fetchall()
        con.commit()
        return rows
    finally:
        con.close()


def record(program_data, ip):
    rows = netmap_rows(program_data, "SELECT mac_address, hostname, device_category, vendor, discovered_via, "
                                     "is_active FROM discovered_devices WHERE ip = ?", (ip,))
    return rows[0] if rows else None


def test_import_new_incomplete_and_complete_records(program_data):
    run_driver(program_data, "--no-snmp", "counts")  # makes netmap.db
    seed = [
        # complete: known vendor, host name and MAC
        ("10.1.0.1", "aa:bb:cc:00:00:01", "srv1", "server", "Dell", "lldp"),
        # incomplete: no host name
        ("10.1.0.2", "aa:bb:cc:00:00:02", "", "server", "Dell", "lldp"),
        # incomplete: vendor Unknown, category printer
        ("10.1.0.3", "", "prn", "printer", "Unknown", "lldp"),
        # incomplete: vendor Unknown, category unknown
        ("10.1.0.4", "", "", "unknown", "Unknown", "lldp"),
        # incomplete: an empty stored category takes the script's device type
        ("10.1.0.5", "", "", "", "Unknown", "lldp"),
    ]
    for ip, mac, host, cat, vendor, via in seed:
        netmap_rows(program_data, "INSERT INTO discovered_devices (ip, mac_address, hostname, device_category, "
                                  "vendor, discovered_via) VALUES (?, ?, ?, ?, ?, ?)", (ip, mac, host, cat, vendor, via))
    # The database refuses one address: its write fails.
    netmap_rows(program_data, "CREATE TRIGGER refuse BEFORE INSERT ON discovered_devices WHEN NEW.ip = '10.9.9.9' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END")
    devices = [
        {"ip": "10.2.0.1", "mac": "00:1b:a9:01:02:03", "vendor": "Unknown", "device_type": "computer"},
        {"ip": "10.2.0.2", "mac": "00:1b:a9:01:02:03", "vendor": "Brother Industries", "hostname": "office-mfp"},
        {"ip": "10.2.0.3"},
        {"ip": "10.2.0.4", "device_type": "router"},
        {"ip": "10.2.0.5", "mac": "00-00-0C-12-34-56", "vendor": "unknown"},
        {"ip": "10.2.0.6", "mac": "0000.0c12.3456", "hostname": "HP-Camera"},
        {"ip": "10.1.0.1", "mac": "11:22:33:44:55:66", "hostname": "other", "vendor": "Acme"},
        {"ip": "10.1.0.2", "hostname": "srv2", "vendor": "Acme", "mac": "00:00:0c:00:00:01"},
        {"ip": "10.1.0.3", "mac": "00:00:0c:aa:bb:cc"},
        {"ip": "10.1.0.4", "device_type": "camera", "mac": "12:34:56:78:9a:bc"},
        {"ip": "10.1.0.5", "device_type": "phone"},
        {"ip": "10.2.0.7", "hostname": "lab-laptop"},
        {"ip": "10.2.0.7", "vendor": "Lenovo"},
        {"ip": "", "mac": "00:00:0c:00:00:09"},
        "not an object",
        {"ip": 5},
        {"ip": "10.9.9.9", "vendor": "Acme"},
    ]
    counts, lines = run_driver(program_data, "--no-snmp", "import", "ping", stdin=json.dumps(devices))
    assert counts == {"new": 7, "updated": 5, "skipped": 1, "failed": 1}
    assert not [l for l in lines if "Error" in l]

    # New records: table category beats the device type; script vendor stops the table look-up.
    assert record(program_data, "10.2.0.1") == ("00:1b:a9:01:02:03", "", "printer", "Brother", "ping", 1)
    assert record(program_data, "10.2.0.2") == ("00:1b:a9:01:02:03", "office-mfp", "printer", "Brother Industries",
                                                "ping", 1)
    assert record(program_data, "10.2.0.3") == ("", "", "unknown", "Unknown", "ping", 1)
    assert record(program_data, "10.2.0.4") == ("", "", "router", "Unknown", "ping", 1)
    # A lower-case script vendor "unknown" is a name: no table look-up.
    assert record(program_data, "10.2.0.5") == ("00-00-0C-12-34-56", "", "unknown", "unknown", "ping", 1)
    # Groups of four never match the table; "hp-" (printer) is tried before "cam".
    assert record(program_data, "10.2.0.6") == ("0000.0c12.3456", "HP-Camera", "printer", "Unknown", "ping", 1)
    # Complete: nothing but the method changes.
    assert record(program_data, "10.1.0.1") == ("aa:bb:cc:00:00:01", "srv1", "server", "Dell", "ping", 1)
    # Incomplete with a known vendor: keeps it; the script's host name and MAC are stored.
    assert record(program_data, "10.1.0.2") == ("00:00:0c:00:00:01", "srv2", "server", "Dell", "ping", 1)
    # Unknown vendor: the table gives vendor and category.
    assert record(program_data, "10.1.0.3") == ("00:00:0c:aa:bb:cc", "prn", "network_device", "Cisco", "ping", 1)
    assert record(program_data, "10.1.0.4") == ("12:34:56:78:9a:bc", "", "camera", "Unknown", "ping", 1)
    assert record(program_data, "10.1.0.5") == ("", "", "phone", "Unknown", "ping", 1)
    # Twice in one list: new, then updated with the vendor the second element brings.
    assert record(program_data, "10.2.0.7") == ("", "lab-laptop", "computer", "Lenovo", "ping", 1)
    assert record(program_data, "10.9.9.9") is None
    assert netmap_rows(program_data, "SELECT COUNT(*) FROM discovered_devices")[0][0] == 12

    # The same list again by ARP: nothing new; 10.2.0.2 is complete now.
    counts, _ = run_driver(program_data, "--no-snmp", "import", "arp", stdin=json.dumps(devices[:6]))
    assert counts == {"new": 0, "updated": 5, "skipped": 1, "failed": 0}
    assert record(program_data, "10.2.0.1")[4] == "arp"
    empty, _ = run_driver(program_data, "--no-snmp", "import", "arp", stdin="[]")
    assert empty == {"new": 0, "updated": 0, "skipped": 0, "failed": 0}
