"""The device inventory through the HTTP API: adding, listing, reading, changing and
deleting devices, with stored secrets, membership and the clean-up on delete."""
import requests

from inventory import add_device, db_execute, db_rows, device_body, signed_in_as


def post(s, dash, path, body):
    return s.post(dash.url + path, json=body, timeout=30).json()


def put(s, dash, path, body):
    return s.put(dash.url + path, json=body, timeout=30).json()


def test_add_list_and_read_keep_secrets_enciphered(dashboard, admin):
    d = dashboard
    pid = post(admin, d, "/api/backup-profiles", {
        "name": "nightly", "schedule_type": "daily", "schedule_time": "02:00", "enabled": 1})["id"]
    reply = post(admin, d, "/api/network-devices", device_body(
        name="  core-1;", ip="10.0.0.1", password='pa"ss', enable_password="en", profile_id=str(pid)))
    assert reply == {"success": True, "message": "Device added successfully", "snmp_sync": "success"}
    debug = (d.data_folder / "last_add_device_debug.txt").read_text()
    assert "[Add Device] Attempting to sync device to SNMP" in debug
    assert "  Name:   core-1\n" in debug and "  globalSnmpDb is nil: false\n" in debug
    assert "  SUCCESS: Device synced to SNMP database\n" in debug

    name, password, enable = db_rows(d, "SELECT name, password, enable_password FROM switches")[0]
    assert name == "  core-1"  # sanitising trims the listed characters, not blanks
    assert password.startswith("ENC:") and enable.startswith("ENC:")
    assert 'pa"ss' not in password

    # A profile id given as a number is ignored.
    post(admin, d, "/api/network-devices", device_body(name="core-2", ip="10.0.0.2", profile_id=pid))
    listing = admin.get(d.url + "/api/network-devices").json()
    # Both have an SNMP record that is not online yet, so both count as offline.
    assert listing["count"] == 2 and listing["statistics"] == {"total": 2, "online": 0, "offline": 2}
    first, second = listing["data"]
    assert list(first) == ["id", "ip", "name", "hostname", "username", "password", "enable_password", "port",
                           "protocol", "device_type", "device_model", "profile_id", "profile_ids",
                           "profile_names", "backup_options", "syslog_enabled", "status", "last_seen"]
    assert (first["name"], first["password"], first["enable_password"]) == ("  core-1", "********", "********")
    assert (first["profile_id"], first["profile_ids"], first["profile_names"]) == (pid, str(pid), "nightly")
    assert (second["profile_id"], second["profile_ids"], second["profile_names"]) == (0, "", "")
    assert first["status"] == "unknown" and first["last_seen"] == ""

    detail = admin.get(f"{d.url}/api/network-devices/{first['id']}").json()
    assert list(detail) == ["id", "ip", "name", "hostname", "username", "password", "enable_password", "port",
                            "protocol", "device_type", "device_model", "backup_schedule", "backup_options",
                            "syslog_enabled"]
    assert detail["password"] == "********" and detail["backup_schedule"] == "NULL"

    short = admin.get(d.url + "/api/switches").json()
    assert short["success"] and short["count"] == 2
    assert short["data"][1] == {"id": second["id"], "name": "core-2", "ip": "10.0.0.2",
                                "device_type": "Cisco IOS", "protocol": "ssh", "port": 22}

    missing = admin.get(d.url + "/api/network-devices/999")
    assert missing.status_code == 404 and missing.json() == {"success": False, "error": "Device not found"}


def test_add_refusals(dashboard, admin):
    d = dashboard
    add_device(admin, d, name="edge", ip="10.1.0.1")
    cases = [
        (device_body(name="edge", ip="10.1.0.9"),
         "A device with this name already exists. Please use a unique device name."),
        (device_body(name="edge-2", ip="10.1.0.1"),
         "A device with this IP address already exists. Please use a unique IP address."),
        (device_body(name=";;'", ip="10.1.0.3"), "Device name and IP address are required"),
        ({"name": "edge-3", "ip": "10.1.0.3"}, "key not found: username"),
        ({k: v for k, v in device_body(name="edge-3", ip="10.1.0.3").items() if k != "backup_options"},
         "key not found: backup_options"),
    ]
    for body, error in cases:
        assert post(admin, d, "/api/network-devices", body) == {"success": False, "error": error}
    # The duplicate checks come before any other field is read.
    assert post(admin, d, "/api/network-devices", {"name": "edge", "ip": "x"})["error"].startswith("A device with this name")
    bad = admin.post(d.url + "/api/network-devices", data="not json", timeout=30).json()
    assert bad["success"] is False and bad["error"]
    assert db_rows(d, "SELECT COUNT(*) FROM switches")[0][0] == 1


def test_change_keeps_or_clears_passwords_and_replaces_membership(dashboard, admin):
    d = dashboard
    p1 = post(admin, d, "/api/backup-profiles", {"name": "p1", "schedule_type": "daily",
                                                 "schedule_time": "01:00", "enabled": 1})["id"]
    dev = add_device(admin, d, name="O'Brien", ip="10.2.0.1", password="first", enable_password="en1",
                     profile_id=str(p1))
    stored = db_rows(d, "SELECT password, enable_password FROM switches WHERE id = ?", (dev,))[0]

    # The edit form sends back what it was shown: name unchanged, passwords masked or empty.
    shown = admin.get(f"{d.url}/api/network-devices/{dev}").json()
    assert shown["name"] == "O'Brien"
    body = device_body(name=shown["name"], ip=shown["ip"], password="********", enable_password="")
    assert put(admin, d, f"/api/network-devices/{dev}", body) == {
        "success": True, "message": "Device updated successfully"}
    assert db_rows(d, "SELECT name, password, enable_password FROM switches WHERE id = ?", (dev,))[0] == (
        "O'Brien", stored[0], stored[1])
    # Without a profile the device leaves every profile.
    assert db_rows(d, "SELECT COUNT(*) FROM switch_profile_map WHERE switch_id = ?", (dev,))[0][0] == 0

    body = device_body(name="O'Brien", ip="10.2.0.1", password="second", enable_password="ignored",
                       clear_enable_password=True, profile_id=f" {p1} ")
    assert put(admin, d, f"/api/network-devices/{dev}", body)["success"]
    password, enable = db_rows(d, "SELECT password, enable_password FROM switches WHERE id = ?", (dev,))[0]
    assert password.startswith("ENC:") and password != stored[0] and enable == ""
    assert db_rows(d, "SELECT profile_id FROM switch_profile_map WHERE switch_id = ?", (dev,)) == [(p1,)]

    other = add_device(admin, d, name="other", ip="10.2.0.2")
    assert put(admin, d, f"/api/network-devices/{other}", device_body(name="O'Brien", ip="10.2.0.9"))["error"] == \
        "Another device with this name already exists. Please use a unique device name."
    assert put(admin, d, f"/api/network-devices/{other}", device_body(name="x", ip="10.2.0.1"))["error"] == \
        "Another device with this IP address already exists. Please use a unique IP address."
    # A device that does not exist is not changed "successfully", and gets no profile rows.
    assert put(admin, d, "/api/network-devices/4242", device_body(name="ghost", ip="10.9.9.9", profile_id=str(p1))) == {
        "success": False, "error": "Device not found"}
    assert db_rows(d, "SELECT COUNT(*) FROM switch_profile_map WHERE switch_id = 4242")[0][0] == 0


def test_delete_removes_everything_kept_about_the_device(dashboard, admin):
    d = dashboard
    keep = add_device(admin, d, name="keep", ip="10.3.0.2")
    dev = add_device(admin, d, name="gone", ip="10.3.0.1")
    gid = post(admin, d, "/api/device-groups", {"name": "g", "description": "", "device_ids": [dev, keep]})["id"]
    pid = post(admin, d, "/api/backup-profiles", {"name": "p", "schedule_type": "daily", "schedule_time": "01:00",
                                                  "enabled": 1, "devices": [dev, keep]})["id"]
    db_execute(d, "INSERT INTO backups (switch_id, timestamp, status) VALUES (?, '2025-01-01 00:00:00', 'SUCCESS')", (dev,))
    db_execute(d, "INSERT INTO backup_log (session_id, device_id, level, message) VALUES ('s', ?, 'info', 'm')", (dev,))
    db_execute(d, "INSERT INTO ping_results (device_ip, device_name, timestamp, response_time, success) "
                  "VALUES ('10.3.0.1', 'gone', '2025-01-01T00:00:00', 1.0, 1)")
    db_execute(d, "INSERT INTO syslog_messages (timestamp, device_ip, severity_level, severity_name, raw_message, "
                  "parsed_message) VALUES ('2025-01-01 00:00:00', '10.3.0.1', 3, 'error', 'r', 'p')")

    assert admin.delete(f"{d.url}/api/network-devices/{dev}", timeout=30).json() == {
        "success": True, "message": "Device and all associated data deleted successfully"}
    for table, column in [("switches", "id"), ("backups", "switch_id"), ("backup_log", "device_id"),
                          ("device_group_map", "switch_id"), ("switch_profile_map", "switch_id")]:
        assert db_rows(d, f"SELECT COUNT(*) FROM {table} WHERE {column} = ?", (dev,))[0][0] == 0, table
    assert db_rows(d, "SELECT COUNT(*) FROM ping_results")[0][0] == 0
    assert db_rows(d, "SELECT COUNT(*) FROM syslog_messages")[0][0] == 0
    # The other device keeps its memberships.
    assert db_rows(d, "SELECT group_id FROM device_group_map WHERE switch_id = ?", (keep,)) == [(gid,)]
    assert db_rows(d, "SELECT profile_id FROM switch_profile_map WHERE switch_id = ?", (keep,)) == [(pid,)]
    d.program.wait_for_line("[Delete Device] ✅ Device deleted from SNMP database with all related data")
    d.program.wait_for_line("[Delete Device] ✨ Comprehensive cleanup completed successfully for 'gone' (10.3.0.1)")
    # The subscribers' steps stand where the clean-up always printed them: syslog's inside
    # the transaction, the SNMP store's and the map's after it.
    steps = [line.split("[Delete Device] ", 1)[1] for line in d.program.output.splitlines()
             if "[Delete Device] " in line]
    start = max(i for i, line in enumerate(steps) if line.startswith("🗑️  Starting comprehensive cleanup for device 'gone'"))
    assert [line.split()[1] for line in steps[start + 1:start + 15]] == [
        "Deleted", "Deleted", "Deleted", "Deleted", "Deleted", "Deleted", "Recalculated", "Deleted", "Deleted",
        "Device", "Device", "No", "Deleted", "Comprehensive"]
    assert steps[start + 5] == "✅ Deleted syslog messages for device"
    assert steps[start + 6] == "✅ Deleted syslog device summary for IP 10.3.0.1"

    assert admin.delete(f"{d.url}/api/network-devices/{dev}", timeout=30).json() == {
        "success": False, "error": "Device not found"}


def test_guards_and_pickers(dashboard, admin):
    d = dashboard
    a = add_device(admin, d, name="a-dev", ip="10.4.0.1")
    b = add_device(admin, d, name="b-dev", ip="10.4.0.2")
    gid = post(admin, d, "/api/device-groups", {"name": "grp", "description": "", "device_ids": [a]})["id"]
    assert admin.get(d.url + "/api/available-devices").json() == [{"id": b, "name": "b-dev", "ip": "10.4.0.2"}]
    assert [x["id"] for x in admin.get(f"{d.url}/api/available-devices?editing_group={gid}").json()] == [a, b]

    assert requests.get(d.url + "/api/network-devices").json() == {"success": False, "error": "Unauthorized"}
    viewer = signed_in_as(d, admin, "viewer")
    assert viewer.get(d.url + "/api/network-devices").json()["count"] == 2
    read_only = {"success": False, "error": "You have read-only access"}
    assert post(viewer, d, "/api/network-devices", device_body(name="v", ip="10.4.0.9")) == read_only
    assert put(viewer, d, f"/api/network-devices/{a}", device_body(name="v", ip="10.4.0.9")) == read_only
    assert viewer.delete(f"{d.url}/api/network-devices/{a}", timeout=30).json() == read_only
    operator = signed_in_as(d, admin, "operator")
    assert post(operator, d, "/api/network-devices", device_body(name="op", ip="10.4.0.3"))["success"]


def test_profile_memberships_are_set_whole_without_touching_the_profiles(dashboard, admin):
    d = dashboard
    ids = [post(admin, d, "/api/backup-profiles", {"name": f"m{n}", "schedule_type": "once",
                                                    "schedule_time": "2030-01-01 01:00", "enabled": 1})["id"]
           for n in range(3)]
    # A one-time profile already run: its "Completed" must survive membership changes.
    db_execute(d, "UPDATE backup_profiles SET next_run = 'Completed' WHERE id = ?", (ids[2],))
    dev = add_device(admin, d, name="multi", ip="10.5.0.1", profile_id=str(ids[0]))
    keep = add_device(admin, d, name="bystander", ip="10.5.0.2", profile_id=str(ids[2]))

    def memberships(device):
        return sorted(r[0] for r in db_rows(d, "SELECT profile_id FROM switch_profile_map WHERE switch_id = ?", (device,)))

    path = f"/api/network-devices/{dev}/profiles"
    assert put(admin, d, path, {"profile_ids": [ids[0], ids[1], ids[2], ids[1]]}) == {
        "success": True, "message": "Backup profiles of the device updated"}
    assert memberships(dev) == sorted(ids)
    listed = [x for x in admin.get(f"{d.url}/api/network-devices").json()["data"] if x["id"] == dev][0]
    assert sorted(int(x) for x in listed["profile_ids"].split(",")) == sorted(ids)
    assert put(admin, d, path, {"profile_ids": [ids[1]]})["success"]
    assert memberships(dev) == [ids[1]]
    assert memberships(keep) == [ids[2]], "other devices keep their memberships"
    assert db_rows(d, "SELECT next_run FROM backup_profiles WHERE id = ?", (ids[2],))[0][0] == "Completed"

    # Refusals change nothing: an unknown profile, a missing device, a body without the list,
    # a viewer.
    assert put(admin, d, path, {"profile_ids": [ids[0], 9999]}) == {
        "success": False, "error": "Backup profile 9999 not found"}
    assert put(admin, d, "/api/network-devices/4242/profiles", {"profile_ids": [ids[0]]}) == {
        "success": False, "error": "Device not found"}
    assert put(admin, d, path, {"profile_ids": "1,2"})["success"] is False
    viewer = signed_in_as(d, admin, "viewer")
    assert put(viewer, d, path, {"profile_ids": []}) == {"success": False, "error": "You have read-only access"}
    assert memberships(dev) == [ids[1]]
    assert put(admin, d, path, {"profile_ids": []})["success"]
    assert memberships(dev) == []
