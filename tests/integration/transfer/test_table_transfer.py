"""Table export and import between two installations: devices, groups with profiles, users
and mail settings come back whole; secrets travel enciphered and read back only where the
installation's secret.key came along."""
import base64
import json
import shutil
import subprocess

from harness import login, start_dashboard
from inventory import add_device, db_execute, db_rows, signed_in_as

DEVICE_SECRET = "Dev1ce-Secret!"
ENABLE_SECRET = "En4ble-Secret"
SMTP_SECRET = "Smtp-Secret-77"
USER_SECRET = "Us3r-Password!"


def decipher(stored, data_folder):
    """The plain text of an "ENC:" value with that installation's key (openssl, not our code)."""
    assert stored.startswith("ENC:"), stored
    raw = base64.b64decode(stored[4:])
    key = (data_folder / "secret.key").read_bytes()
    done = subprocess.run(["openssl", "enc", "-d", "-aes-256-cbc", "-K", key.hex(), "-iv", raw[:16].hex()],
                          input=raw[16:], capture_output=True)
    return done.stdout.decode() if done.returncode == 0 else None


def post(session, dash, path, body=None):
    return session.post(dash.url + path, json=body, timeout=60).json()


def mail_settings():
    return {"smtp_server": "mail.example.net", "smtp_port": 587, "security": "STARTTLS", "username": "noc",
            "password": SMTP_SECRET, "from_address": "velmora@example.net", "to_addresses": ["noc@example.net"],
            "source_description": "Site A", "notifications_enabled": True, "backup_notify": True}


def fill_source(dash, admin, sim):
    # alpha is the simulated device with its own credentials; the others carry known secrets.
    ids = [add_device(admin, dash, sim=sim, name="alpha")]
    ids += [add_device(admin, dash, sim=sim, name=n, ip=ip, password=DEVICE_SECRET, enable_password=ENABLE_SECRET)
            for n, ip in (("beta o'b", "192.0.2.2"), ("gamma", "192.0.2.3"))]
    assert post(admin, dash, "/api/device-groups", {"name": "Core", "description": "core o'clock",
                                                    "device_ids": ids[:2]})["success"]
    assert post(admin, dash, "/api/backup-profiles", {"name": "Nightly", "description": "", "schedule_type": "daily",
                                                      "schedule_time": "02:00", "enabled": 1, "devices": ids[1:]})["success"]
    assert post(admin, dash, "/api/users", {"username": "carol", "password": USER_SECRET, "role": "operator",
                                            "is_active": True, "email": ""})["success"]
    assert post(admin, dash, "/api/email/settings", mail_settings())["success"]
    return ids


def export_all(admin, dash):
    devices = post(admin, dash, "/api/network-devices-backup/export")
    settings = post(admin, dash, "/api/system-settings-backup/export")
    users = post(admin, dash, "/api/user-management-backup/export")
    mail = post(admin, dash, "/api/email-config-backup/export")
    for doc in (devices, settings, users, mail):
        assert doc["success"], doc
        text = json.dumps(doc)
        for secret in (DEVICE_SECRET, ENABLE_SECRET, SMTP_SECRET, USER_SECRET):
            assert secret not in text
    return devices, settings, users, mail


def import_all(admin, dash, devices, settings, users, mail):
    got = post(admin, dash, "/api/network-devices-backup/import", {"devices": devices["devices"]})
    assert (got["success"], got["added"], got["updated"], got["skipped"], got["total"]) == (True, 3, 0, 0, 3), got
    assert got["syslog_reload_triggered"] is True and (dash.data_folder / ".syslog_reload_needed").exists()
    got = post(admin, dash, "/api/system-settings-backup/import", settings["settings"])
    assert got == {"success": True, "imported": {"device_groups": 1, "backup_profiles": 1},
                   "message": "System settings imported successfully"}
    got = post(admin, dash, "/api/user-management-backup/import", {"users": users["users"]})
    assert got == {"success": True, "imported": 1, "updated": 0, "skipped": 0}
    got = post(admin, dash, "/api/email-config-backup/import", mail["settings"])
    assert got["success"] and got["imported"] == len(mail["settings"]["email_settings"])


def inventory(dash):
    return {
        "devices": db_rows(dash, "SELECT id, name, ip, username, password, enable_password, port, protocol, device_type, "
                                 "device_model, backup_options, syslog_enabled FROM switches ORDER BY id"),
        "groups": db_rows(dash, "SELECT g.name, g.description, m.switch_id FROM device_groups g "
                                "JOIN device_group_map m ON m.group_id = g.id ORDER BY g.name, m.switch_id"),
        "profiles": db_rows(dash, "SELECT p.name, p.schedule_type, p.schedule_time, p.enabled, m.switch_id FROM backup_profiles p "
                                  "JOIN switch_profile_map m ON m.profile_id = p.id ORDER BY p.name, m.switch_id"),
    }


def test_export_then_import_into_a_fresh_installation_reproduces_everything(program_data, tmp_path, sim_device):
    source = start_dashboard(program_data)
    try:
        admin = login(source)
        fill_source(source, admin, sim_device)
        docs = export_all(admin, source)
        devices, settings, users, mail = docs
        assert devices["count"] == 3 and [d["name"] for d in devices["devices"]] == ["alpha", "beta o'b", "gamma"]
        assert all(d["password"].startswith("ENC:") for d in devices["devices"])
        assert mail["settings"]["email_settings"]["password"].startswith("ENC:")
        assert settings["counts"] == {"device_groups": 1, "backup_profiles": 1}
        assert [u["username"] for u in users["users"]] == ["carol"] and users["users"][0]["password_hash"]
        expected = inventory(source)
        expected_mail = json.loads((source.data_folder / "email_config.json").read_text())
    finally:
        source.stop()

    # The receiving installation got the source's secret.key before its first start.
    target_data = tmp_path / "target"
    (target_data / "Velmora").mkdir(parents=True)
    shutil.copy2(program_data / "Velmora" / "secret.key", target_data / "Velmora" / "secret.key")
    target = start_dashboard(target_data)
    try:
        admin = login(target)
        import_all(admin, target, *docs)
        assert inventory(target) == expected
        stored = db_rows(target, "SELECT password, enable_password FROM switches WHERE name = 'gamma'")[0]
        assert [decipher(v, target.data_folder) for v in stored] == [DEVICE_SECRET, ENABLE_SECRET]
        # The imported password logs in to the device from here.
        alpha = db_rows(target, "SELECT id FROM switches WHERE name = 'alpha'")[0][0]
        test = post(admin, target, "/api/network-devices/test-connection",
                    {"ip": "127.0.0.1", "port": sim_device.port, "username": sim_device.username,
                     "password": "********", "device_type": "cisco_ios", "device_id": alpha})
        assert test["success"] is True, test
        mail_now = json.loads((target.data_folder / "email_config.json").read_text())
        assert mail_now == expected_mail and decipher(mail_now["password"], target.data_folder) == SMTP_SECRET
        login(target, "carol", USER_SECRET)  # the user signs in with the same password
        # Importing the same devices again updates them by address.
        again = post(admin, target, "/api/network-devices-backup/import", {"devices": devices["devices"]})
        assert (again["added"], again["updated"]) == (0, 3)
    finally:
        target.stop()

    # Without the key the documents import, but the secrets stay unreadable there.
    stranger = start_dashboard(tmp_path / "stranger")
    try:
        admin = login(stranger)
        assert post(admin, stranger, "/api/network-devices-backup/import", {"devices": devices["devices"]})["added"] == 3
        stored = db_rows(stranger, "SELECT password FROM switches WHERE name = 'gamma'")[0][0]
        assert stored == devices["devices"][2]["password"]
        assert not (stranger.data_folder / "secret.key").exists() or decipher(stored, stranger.data_folder) != DEVICE_SECRET
    finally:
        stranger.stop()


def test_device_import_checks_before_it_wipes(dashboard, admin):
    add_device(admin, dashboard, name="stays", ip="192.0.2.50")
    exported = post(admin, dashboard, "/api/network-devices-backup/export")["devices"]
    good = dict(exported[0], name="new", ip="192.0.2.60")
    broken = {k: v for k, v in good.items() if k != "protocol"}
    broken["ip"] = "192.0.2.61"

    refused = post(admin, dashboard, "/api/network-devices-backup/import", {"devices": [good, broken], "wipe_first": True})
    assert refused["success"] is False and "key not found: protocol" in refused["error"]
    assert db_rows(dashboard, "SELECT name FROM switches") == [("stays",)]

    # Without the wipe the broken device is skipped and the good one lands.
    partial = post(admin, dashboard, "/api/network-devices-backup/import", {"devices": [good, broken]})
    assert (partial["added"], partial["skipped"], partial["total"]) == (1, 1, 2)

    wiped = post(admin, dashboard, "/api/network-devices-backup/import", {"devices": [good], "wipe_first": True})
    assert wiped["success"] and db_rows(dashboard, "SELECT name FROM switches") == [("new",)]

    first_lacks = post(admin, dashboard, "/api/network-devices-backup/import",
                       {"devices": [{"name": "x", "username": "u", "password": "p", "device_type": "t"}], "wipe_first": True})
    assert first_lacks["error"].startswith("Invalid network devices backup file format. Missing required fields: ip, port.")
    for body, error in (({}, "Missing 'devices' field in request"),
                        ({"devices": {}}, "Invalid data format: 'devices' must be an array"),
                        ({"devices": []}, "No devices found in file")):
        assert post(admin, dashboard, "/api/network-devices-backup/import", body) == {"success": False, "error": error}


def test_settings_import_keeps_nothing_when_it_fails_and_roles_are_enforced(dashboard, admin):
    doc = {"metadata": {}, "device_groups": [{"name": "G1", "description": "one"}, {"name": "G2"}], "backup_profiles": []}
    failed = post(admin, dashboard, "/api/system-settings-backup/import", doc)
    assert failed == {"success": False, "error": "key not found: description"}
    assert db_rows(dashboard, "SELECT name FROM device_groups WHERE name LIKE 'G%'") == []

    db_execute(dashboard, "INSERT INTO switches (name, ip, username, password, port, syslog_enabled) VALUES ('n', '192.0.2.9', 'u', 'p', NULL, 1)")
    assert post(admin, dashboard, "/api/network-devices-backup/export") == {"success": False, "error": "invalid integer: NULL"}

    viewer = signed_in_as(dashboard, admin, "viewer")
    operator = signed_in_as(dashboard, admin, "operator")
    assert post(viewer, dashboard, "/api/network-devices-backup/import", {"devices": []}) == {
        "success": False, "error": "You have read-only access"}
    for route in ("/api/user-management-backup/export", "/api/user-management-backup/import",
                  "/api/system-settings-backup/export", "/api/system-settings-backup/import",
                  "/api/email-config-backup/export", "/api/email-config-backup/import"):
        assert post(operator, dashboard, route, {})["success"] is False, route
    assert post(operator, dashboard, "/api/network-devices-backup/import", {"devices": []})["error"] == "No devices found in file"
