"""The syslog filter routes against a running dashboard, and their effect on the running
syslog receiver that shares its data folder."""
import time

import requests

from settings_helpers import add_filter as add, post, syslog_helpers


def test_filter_routes_answers_rows_and_signal(dashboard, users, db):
    url = dashboard.url
    admin, operator, viewer = users["admin"], users["operator"], users["viewer"]
    signal = dashboard.data_folder / ".syslog_filters_reload"

    # The dashboard does not create the table; these three answer the database's error until
    # the list or an addition creates it.
    for reply in (admin.delete(url + "/api/syslog/filters/1").json(),
                  post(admin, url + "/api/syslog/filters/test", {"message": "x"}),
                  admin.get(url + "/api/syslog/filters/stats").json()):
        assert reply == {"success": False, "error": "no such table: syslog_filters"}
    assert admin.get(url + "/api/syslog/filters").json() == {"success": True, "filters": [], "count": 0}

    before = time.time()
    assert add(operator, url, "down", description="link flaps") == {
        "success": True, "message": "Filter added successfully", "id": 1}
    written = float(signal.read_text())
    assert before - 1 < written < time.time() + 1 and "." in signal.read_text()
    signal.unlink()
    assert add(admin, url, "%SYS-5-CONFIG_I", "startswith", True)["id"] == 2
    assert add(admin, url, " ")["success"] is True   # stored, never matches (trimmed to nothing)
    assert add(admin, url, "keepalive", "regex")["success"] is True

    assert add(admin, url, "down") == {"success": False, "error": "Filter already exists"}
    assert add(admin, url, "") == {"success": False, "error": "Filter string cannot be empty"}
    assert post(admin, url + "/api/syslog/filters", {"filter_string": "x", "match_type": "contains",
                                                     "case_sensitive": False}) == {
        "success": False, "error": "key not found: description"}
    assert add(viewer, url, "viewer-filter") == {"success": False, "error": "You have read-only access"}
    assert requests.post(url + "/api/syslog/filters", json={}).json() == {"success": False, "error": "Unauthorized"}

    listed = admin.get(url + "/api/syslog/filters").json()
    assert listed["success"] is True and listed["count"] == 4
    first = next(f for f in listed["filters"] if f["id"] == 1)
    assert list(first) == ["id", "filter_string", "description", "match_type", "case_sensitive", "enabled",
                           "hit_count", "created_at"]
    assert first == dict(first, filter_string="down", description="link flaps", match_type="contains",
                         case_sensitive=False, enabled=True, hit_count=0)
    assert db("SELECT case_sensitive, enabled, hit_count FROM syslog_filters WHERE id = 2") == [
        {"case_sensitive": 1, "enabled": 1, "hit_count": 0}]

    test = lambda message, who=viewer: post(who, url + "/api/syslog/filters/test", {"message": message})
    reply = test("<187>Jan 15 10:30:00 sw1: %LINK-3-UPDOWN: Interface DOWN")
    assert reply == {"success": True, "would_drop": True,
                     "matched_filters": [{"id": 1, "filter_string": "down", "match_type": "contains"}],
                     "test_message": "<187>Jan 15 10:30:00 sw1: %LINK-3-UPDOWN: Interface DOWN"}
    assert [m["id"] for m in test("%SYS-5-CONFIG_I: keepalive lost, link down")["matched_filters"]] == [1, 2, 4]
    assert test("%sys-5-config_i: configured")["would_drop"] is False   # filter 2 is case-sensitive
    assert test("all good")["would_drop"] is False
    assert test("") == {"success": False, "error": "Test message cannot be empty"}
    long_message = "A" * 60 + "b" * 140
    test(long_message)
    dashboard.program.wait_for_line(f"[Filter Test] Message: '{'A' * 51}...' Would drop: false")

    # Disabling: the filter no longer matches, the signal is written again.
    assert admin.put(url + "/api/syslog/filters/1", json={"enabled": False}).json() == {
        "success": True, "message": "Filter updated successfully"}
    assert signal.exists()
    assert test("Interface DOWN")["would_drop"] is False
    assert db("SELECT enabled FROM syslog_filters WHERE id = 1") == [{"enabled": 0}]
    signal.unlink()
    # A missing filter is not found, and nothing is signalled.
    assert admin.put(url + "/api/syslog/filters/999", json={"enabled": True}).json() == {
        "success": False, "error": "Filter not found"}
    assert not signal.exists()
    assert admin.put(url + "/api/syslog/filters/abc", json={"enabled": True}).json() == {
        "success": False, "error": "invalid integer: abc"}
    assert admin.put(url + "/api/syslog/filters/1", json={}).json() == {
        "success": False, "error": "key not found: enabled"}
    assert viewer.put(url + "/api/syslog/filters/1", json={"enabled": True}).json() == {
        "success": False, "error": "You have read-only access"}

    assert admin.get(url + "/api/syslog/filters/stats").json() == {
        "success": True, "total_filters": 4, "enabled_filters": 3, "total_hits": 0}

    assert viewer.delete(url + "/api/syslog/filters/2").json() == {"success": False,
                                                                   "error": "You have read-only access"}
    assert admin.delete(url + "/api/syslog/filters/999").json() == {"success": False, "error": "Filter not found"}
    assert not signal.exists()
    assert operator.delete(url + "/api/syslog/filters/2").json() == {
        "success": True, "message": "Filter removed successfully"}
    assert signal.exists()
    assert [r["id"] for r in db("SELECT id FROM syslog_filters ORDER BY id")] == [1, 3, 4]
    for line in ("[Syslog Filter] Added filter: down", "[Syslog Filter] Updated filter 1 enabled=false",
                 "[Syslog Filter] Removed filter: %SYS-5-CONFIG_I",
                 "[ERROR] Failed to update syslog filter: invalid integer: abc",
                 "[ERROR] Failed to add syslog filter: key not found: description"):
        dashboard.program.wait_for_line(line)


def test_added_filter_reaches_the_running_receiver(dashboard, admin):
    url = dashboard.url
    # No device is listed, so the allow-list would drop everything; the receiver reads the
    # switch with every datagram.
    assert post(admin, url + "/api/system-settings", {"syslog_protection_enabled": False})["success"]
    receiver = syslog_helpers.start_receiver(dashboard.data_folder.parent)
    try:
        receiver.send("<187>Jan 15 10:30:00 sw1: %LINK-3-UPDOWN: Interface Gi0/1 DOWN before")
        receiver.wait_rows(1)

        filter_id = add(admin, url, "down")["id"]
        signal = dashboard.data_folder / ".syslog_filters_reload"
        assert signal.exists()
        receiver.send("<187>Jan 15 10:30:01 sw1: %LINK-3-UPDOWN: Interface Gi0/1 DOWN after")
        receiver.send("<190>Jan 15 10:30:02 sw1: %SYS-6-INFO: nothing to see")
        rows = receiver.wait_rows(2)
        assert syslog_helpers.wait_until(
            lambda: admin.get(url + "/api/syslog/filters").json()["filters"][0]["hit_count"] == 1)
        assert not signal.exists()
        assert [r["parsed_message"].split(": ", 1)[-1] for r in rows] == ["Interface Gi0/1 DOWN before",
                                                                          "nothing to see"]

        # Disabled, the filter lets the same message through again.
        assert admin.put(url + f"/api/syslog/filters/{filter_id}", json={"enabled": False}).json()["success"]
        receiver.send("<187>Jan 15 10:30:03 sw1: %LINK-3-UPDOWN: Interface Gi0/1 DOWN again")
        assert len(receiver.wait_rows(3)) == 3
        assert admin.get(url + "/api/syslog/filters/stats").json()["total_hits"] == 1
    finally:
        assert receiver.stop() == 0
    assert "Filtered: 1" in receiver.program.output
