"""Device groups and backup profiles through the HTTP API."""
import re

from inventory import add_device, db_rows


def call(s, method, dash, path, body=None):
    return s.request(method, dash.url + path, json=body, timeout=30).json()


def test_groups(dashboard, admin):
    d = dashboard
    a = add_device(admin, d, name="a", ip="10.5.0.1")
    b = add_device(admin, d, name="b", ip="10.5.0.2")
    g1 = call(admin, "POST", d, "/api/device-groups", {"name": " core\t", "description": "x;", "device_ids": [a, b]})
    assert list(g1) == ["success", "id"]
    g2 = call(admin, "POST", d, "/api/device-groups", {"name": "edge", "description": ""})["id"]
    assert call(admin, "POST", d, "/api/device-groups", {"name": " core", "description": ""}) == {
        "success": False, "error": "A group with this name already exists"}
    assert call(admin, "POST", d, "/api/device-groups", {"name": "|", "description": ""}) == {
        "success": False, "error": "Group name is required"}

    listing = call(admin, "GET", d, "/api/device-groups")
    assert listing == {"success": True, "data": [
        {"id": g1["id"], "name": " core", "description": "x", "color": "#4285F4", "device_count": 2},
        {"id": g2, "name": "edge", "description": "", "color": "#4285F4", "device_count": 0}], "count": 2}

    # Moving a device into another group takes it out of the first; renaming to its own name is fine.
    assert call(admin, "PUT", d, f"/api/device-groups/{g2}", {"name": "edge", "description": "d", "device_ids": [b]}) == {"success": True}
    detail = call(admin, "GET", d, f"/api/device-groups/{g1['id']}")
    assert detail == {"success": True, "data": {"id": g1["id"], "name": " core", "description": "x", "color": "#4285F4",
                                                "devices": [{"id": a, "name": "a", "ip": "10.5.0.1"}]}}
    # A change without device_ids empties the group; a member list the database refuses
    # (a device given twice) leaves the group as it was.
    assert call(admin, "PUT", d, f"/api/device-groups/{g1['id']}", {"name": "core", "description": ""}) == {"success": True}
    assert call(admin, "GET", d, f"/api/device-groups/{g1['id']}")["data"]["devices"] == []
    refused = call(admin, "PUT", d, f"/api/device-groups/{g2}", {"name": "renamed", "description": "", "device_ids": "1,2"})
    assert refused["success"] is False
    assert call(admin, "GET", d, f"/api/device-groups/{g2}")["data"]["name"] == "edge"

    assert call(admin, "DELETE", d, f"/api/device-groups/{g2}") == {"success": True}
    assert db_rows(d, "SELECT COUNT(*) FROM switches")[0][0] == 2
    for method in ("GET", "DELETE"):
        assert call(admin, method, d, f"/api/device-groups/{g2}") == {"success": False, "error": "Group not found"}
    assert call(admin, "PUT", d, "/api/device-groups/777", {"name": "n", "description": ""}) == {
        "success": False, "error": "Group not found"}


def test_profiles(dashboard, admin):
    d = dashboard
    a = add_device(admin, d, name="a", ip="10.6.0.1")
    b = add_device(admin, d, name="b", ip="10.6.0.2")
    made = call(admin, "POST", d, "/api/backup-profiles", {
        "name": " 'Nightly' ", "description": " core ", "schedule_type": "'daily'", "schedule_time": "02:30",
        "schedule_day": None, "enabled": True, "devices": [a, b]})
    pid = made["id"]
    odd = call(admin, "POST", d, "/api/backup-profiles", {
        "name": "", "schedule_type": "hourly", "schedule_time": "08:00", "enabled": 1})["id"]
    assert call(admin, "POST", d, "/api/backup-profiles", {
        "name": "Nightly", "schedule_type": "daily", "schedule_time": "01:00", "enabled": 1}) == {
        "success": False, "error": "A profile with this name already exists"}

    listing = call(admin, "GET", d, "/api/backup-profiles")
    assert listing["count"] == 2
    empty, nightly = listing["data"]
    assert list(nightly) == ["id", "name", "description", "schedule_type", "schedule_time", "schedule_day",
                             "last_run", "next_run", "enabled", "device_count"]
    assert (nightly["name"], nightly["description"], nightly["schedule_type"]) == ("Nightly", "core", "daily")
    assert nightly["enabled"] == 0  # a JSON boolean is not an integer
    assert nightly["last_run"] == "Never" and nightly["device_count"] == 2
    assert re.fullmatch(r"\d{4}-\d\d-\d\d 02:30:00", nightly["next_run"])
    assert (empty["id"], empty["next_run"]) == (odd, "TBD")

    detail = call(admin, "GET", d, f"/api/backup-profiles/{pid}")
    assert detail["success"] and detail["data"]["devices"] == [a, b]
    assert "device_count" not in detail["data"]

    # A member list the database refuses leaves the profile as it was.
    refused = call(admin, "PUT", d, f"/api/backup-profiles/{pid}", {
        "name": "Renamed", "schedule_type": "weekly", "schedule_time": "09:00", "schedule_day": "Friday",
        "enabled": 1, "devices": [a, a]})
    assert refused["success"] is False and "UNIQUE" in refused["error"]
    assert call(admin, "GET", d, f"/api/backup-profiles/{pid}")["data"]["name"] == "Nightly"

    assert call(admin, "PUT", d, f"/api/backup-profiles/{pid}", {
        "name": "Renamed", "schedule_type": "weekly", "schedule_time": "09:00", "schedule_day": "Friday",
        "enabled": 1}) == {"success": True}
    changed = call(admin, "GET", d, f"/api/backup-profiles/{pid}")["data"]
    assert changed["devices"] == [] and changed["enabled"] == 1 and changed["next_run"].endswith("09:00:00")

    every = call(admin, "GET", d, "/api/profile-devices/12345")
    assert every == call(admin, "GET", d, f"/api/profile-devices/{pid}")
    assert every == [{"id": a, "ip": "10.6.0.1", "name": "a"}, {"id": b, "ip": "10.6.0.2", "name": "b"}]

    assert call(admin, "DELETE", d, f"/api/backup-profiles/{pid}") == {"success": True}
    assert call(admin, "GET", d, f"/api/backup-profiles/{pid}") == {"success": False, "error": "Profile not found"}
    assert call(admin, "DELETE", d, f"/api/backup-profiles/{pid}") == {"success": False, "error": "Profile not found"}
    assert call(admin, "PUT", d, "/api/backup-profiles/999", {
        "name": "x", "schedule_type": "daily", "schedule_time": "01:00", "enabled": 1}) == {
        "success": False, "error": "Profile not found"}
    assert call(admin, "POST", d, "/api/backup-profiles", {"name": "y"}) == {
        "success": False, "error": "key not found: schedule_type"}
