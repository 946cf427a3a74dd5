"""Bad input to the JSON write routes: a clear error or the key's default, never a value stored
wrong, and the dashboard still answering afterwards."""
import pytest
import requests

from inventory import db_rows, device_body

# About 200 KB of brackets: well under the body limit, far deeper than any real document.
DEEP = "[" * 100_000 + "]" * 100_000


@pytest.mark.parametrize("path", ["/api/snmp/alerts/config", "/api/email/settings", "/api/network-devices"])
def test_deeply_nested_bodies_are_refused_and_the_dashboard_lives(dashboard, admin, path):
    r = admin.post(dashboard.url + path, data=DEEP, headers={"Content-Type": "application/json"}, timeout=60)
    assert r.json() == {"success": False, "error": "JSON nested deeper than 512 levels"}
    assert requests.get(dashboard.url + "/api/health", timeout=10).status_code == 200


def stored_port(d, s):
    return db_rows(d, "SELECT port FROM switches")[0][0]


def stored_enabled(d, s):
    return db_rows(d, "SELECT enabled FROM backup_profiles")[0][0]


def stored_internet_device(d, s):
    return s.get(d.url + "/api/netmap/topology-config", timeout=30).json()["data"]["internet_device_id"]


# A JSON integer beyond the signed 64-bit range is a value of another kind: the key's default,
# never a wrapped negative number (2^64 - 1 read as -1, 2^63 as -2^63).
@pytest.mark.parametrize("path, body, read, default", [
    ("/api/network-devices", device_body(port=2**64 - 1), stored_port, 0),
    ("/api/backup-profiles", {"name": "p", "schedule_type": "daily", "schedule_time": "02:00", "enabled": 2**63},
     stored_enabled, 0),
    ("/api/netmap/topology-config", {"internet_device_id": 2**64 - 1}, stored_internet_device, 0),
])
def test_integers_beyond_64_bits_take_the_default(dashboard, admin, path, body, read, default):
    assert admin.post(dashboard.url + path, json=body, timeout=30).json()["success"]
    assert read(dashboard, admin) == default


@pytest.mark.parametrize("body, error", [
    ({}, "key not found: profile_ids"),
    ([1], "key not found: profile_ids"),
    ({"profile_ids": "1"}, "profile_ids must be a list of ids"),
])
def test_device_profile_choice_names_what_is_wrong(dashboard, admin, body, error):
    device = admin.post(dashboard.url + "/api/network-devices", json=device_body(), timeout=30).json()
    assert device["success"]
    r = admin.put(dashboard.url + "/api/network-devices/1/profiles", json=body, timeout=30)
    assert r.json() == {"success": False, "error": "Error updating backup profiles: " + error}
