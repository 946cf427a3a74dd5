"""Text the inventory stores: control characters refused in names, lengths limited, and a
name from before those rules still backed up under a safe file name."""
import os

from inventory import add_device, db_execute, db_rows, device_body
from jobs_api import run_backup


def test_names_with_control_characters_and_overlong_fields_are_refused(dashboard, admin):
    url = dashboard.url + "/api/network-devices"
    cases = [
        ({"name": "admin\u0000x"}, "Device name must not contain control characters"),
        ({"name": "sw\u001b[2Jfake"}, "Device name must not contain control characters"),
        ({"name": "sw\nERROR forged"}, "Device name must not contain control characters"),
        ({"name": "x" * 256}, "Device name is too long (at most 255 characters)"),
        ({"ip": "10.0.0.1\u0000"}, "IP address must not contain control characters"),
        ({"device_model": "m" * 256}, "Device model is too long (at most 255 characters)"),
        ({"password": "p" * 1025}, "Password is too long (at most 1024 characters)"),
    ]
    for change, error in cases:
        reply = admin.post(url, json=device_body(**change), timeout=30).json()
        assert reply == {"success": False, "error": error}, change
    assert db_rows(dashboard, "SELECT COUNT(*) FROM switches")[0][0] == 0
    # The limits are generous: 255 characters (not bytes) pass, and so does a change.
    dev = add_device(admin, dashboard, name="ü" * 255)
    changed = admin.put(f"{url}/{dev}", json=device_body(name="sw\u0000b"), timeout=30).json()
    assert changed == {"success": False, "error": "Device name must not contain control characters"}
    assert db_rows(dashboard, "SELECT name FROM switches WHERE id = ?", (dev,))[0][0] == "ü" * 255


def test_a_stored_name_with_a_nul_is_backed_up_under_a_safe_file_name(dashboard, admin, sim_device):
    dev = add_device(admin, dashboard, sim=sim_device, name="core")
    # A row written before names were checked (or by another program).
    db_execute(dashboard, "UPDATE switches SET name = ? WHERE id = ?", ("core\u0000x\u001b|y", dev))
    for _ in range(2):
        _, status = run_backup(admin, dashboard, [dev], timeout=120)
        assert status["completed"] == 1, status
    files = [r[0] for r in db_rows(dashboard, "SELECT running_config_file FROM backups WHERE switch_id = ?", (dev,))]
    assert len(files) == 2 and len(set(files)) == 2
    for path in files:
        name = os.path.basename(path)
        assert name.startswith("core_x__y_") and name.endswith("_running-config.txt"), name
        assert os.path.getsize(path) > 0


def test_group_profile_and_user_fields_have_length_limits(dashboard, admin):
    url = dashboard.url
    profile = {"name": "Nightly", "description": "", "schedule_type": "daily", "schedule_time": "02:30",
               "schedule_day": "", "enabled": 1}
    user = {"username": "oper1", "password": "long-enough-1", "role": "operator", "is_active": True,
            "email": "op@example.net"}
    cases = [
        ("POST", "/api/device-groups", {"name": "g" * 256, "description": ""},
         "Group name is too long (at most 255 characters)"),
        ("POST", "/api/device-groups", {"name": "core\u0000", "description": ""},
         "Group name must not contain control characters"),
        ("POST", "/api/device-groups", {"name": "core", "description": "d" * 4097},
         "Description is too long (at most 4096 characters)"),
        ("POST", "/api/backup-profiles", dict(profile, schedule_time="0" * 1_000_000),
         "Schedule time is too long (at most 32 characters)"),
        ("POST", "/api/backup-profiles", dict(profile, name="Night\nly"),
         "Profile name must not contain control characters"),
        ("PUT", "/api/backup-profiles/1", dict(profile, name="n" * 256),
         "Profile name is too long (at most 255 characters)"),
        ("POST", "/api/users", dict(user, username="u" * 256), "Username is too long (at most 255 characters)"),
        ("POST", "/api/users", dict(user, password="p" * 1025), "Password is too long (at most 1024 characters)"),
        ("PUT", "/api/users/0", dict(user, email="e" * 256), "E-mail address is too long (at most 255 characters)"),
    ]
    for method, path, body, error in cases:
        reply = admin.request(method, url + path, json=body, timeout=60).json()
        assert reply == {"success": False, "error": error}, (path, error)
    # Names at the limit are taken.
    assert admin.post(url + "/api/device-groups", json={"name": "g" * 255, "description": ""}).json()["success"]
    assert admin.post(url + "/api/backup-profiles", json=dict(profile, name="n" * 255)).json()["success"]
    assert admin.post(url + "/api/users", json=dict(user, username="u" * 255)).json()["success"]
