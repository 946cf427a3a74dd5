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
