"""The system settings, retention, upkeep and health routes of a running dashboard: answers,
stored rows, console lines and who may do what."""
import datetime
import os
import sqlite3
from zoneinfo import ZoneInfo

import pytest
import requests

from harness import BIN, login, start_dashboard
from settings_helpers import post


def test_switches_answers_rows_and_syslog_only_pages(dashboard, users, db):
    url = dashboard.url
    admin = users["admin"]
    # The bootstrap seeds protection on and syslog-only mode off.
    assert admin.get(url + "/api/system-settings").json() == {
        "success": True, "syslog_protection_enabled": True, "syslog_only_mode": False}

    # Only the exact text "true" counts as on.
    for stored in ("True", " true", "1"):
        db("UPDATE system_settings SET setting_value = ? WHERE setting_key = 'syslog_protection_enabled'", (stored,))
        assert admin.get(url + "/api/system-settings").json()["syslog_protection_enabled"] is False, stored
    db("DELETE FROM system_settings WHERE setting_key IN ('syslog_protection_enabled', 'syslog_only_mode')")
    assert admin.get(url + "/api/system-settings").json() == {
        "success": True, "syslog_protection_enabled": False, "syslog_only_mode": False}

    assert post(admin, url + "/api/system-settings", {}) == {"success": False, "error": "No settings provided"}
    # A string is not a boolean: it stores "false" and succeeds.
    assert post(admin, url + "/api/system-settings", {"syslog_only_mode": "true"}) == {
        "success": True, "message": "System settings saved successfully"}
    assert db("SELECT id, setting_value FROM system_settings WHERE setting_key = 'syslog_only_mode'") == [
        {"id": 2, "setting_value": "false"}]

    assert post(admin, url + "/api/system-settings",
                {"syslog_protection_enabled": True, "syslog_only_mode": True})["success"] is True
    assert db("SELECT id, setting_key, setting_value FROM system_settings WHERE id IN (1, 2) ORDER BY id") == [
        {"id": 1, "setting_key": "syslog_protection_enabled", "setting_value": "true"},
        {"id": 2, "setting_key": "syslog_only_mode", "setting_value": "true"}]
    dashboard.program.wait_for_line("[SYSTEM SETTINGS] Syslog protection set to: true")
    dashboard.program.wait_for_line("[SYSTEM SETTINGS] Saving syslog_only_mode: enabled=true, valueStr=true")
    dashboard.program.wait_for_line("[SYSTEM SETTINGS] Verified saved value: true")
    dashboard.program.wait_for_line("[SYSTEM SETTINGS] Syslog only mode set to: true")
    trace = (BIN / "logs" / "system_settings_debug.txt").read_text()
    assert "] POST /api/system-settings - syslog_only_mode\n  Enabled: true, ValueStr: true\n" \
           "  Verified saved value: true\n" in trace

    # The mode applies to the next page request, without a restart.
    assert admin.get(url + "/backup_profiles.html").status_code == 403
    assert post(admin, url + "/api/system-settings", {"syslog_only_mode": False})["success"]
    assert admin.get(url + "/backup_profiles.html").status_code == 200

    for role, error in (("operator", "You don't have permission for this action"),
                        ("viewer", "You don't have permission for this action")):
        assert post(users[role], url + "/api/system-settings", {"syslog_protection_enabled": False}) == {
            "success": False, "error": error}
    assert users["viewer"].get(url + "/api/system-settings").json()["success"] is True
    assert requests.get(url + "/api/system-settings").json() == {"success": False, "error": "Unauthorized"}
    assert db("SELECT setting_value FROM system_settings WHERE id = 1") == [{"setting_value": "true"}]


@pytest.mark.parametrize("body,reply", [
    ({"retention_days": 3650}, {"success": True, "message": "Retention settings saved successfully",
                                "retention_days": 3650}),
    ({"retention_days": 3651}, {"success": False, "error": "Maximum retention period is 3650 days (10 years)"}),
    ({"retention_days": 0}, {"success": False, "error": "Retention days must be at least 1"}),
    ({"retention_days": "30"}, {"success": False, "error": "Retention days must be at least 1"}),
    ({"days": 30}, {"success": False, "error": "No retention_days provided"}),
], ids=["3650", "3651", "zero", "string", "absent"])
def test_retention_limits(dashboard, admin, db, body, reply):
    assert post(admin, dashboard.url + "/api/syslog-retention", body) == reply
    stored = db("SELECT setting_value FROM system_settings WHERE setting_key = 'syslog_retention_days'")
    assert stored == [{"setting_value": "3650" if reply["success"] else "90"}]  # one row, replaced
    assert admin.get(dashboard.url + "/api/syslog-retention").json() == {
        "success": True, "retention_days": 3650 if reply["success"] else 90}


def local_text(days_ago):
    return (datetime.datetime.now() - datetime.timedelta(days=days_ago)).strftime("%Y-%m-%d %H:%M:%S")


def add_messages(db, rows):
    for days_ago, ip, severity_level, severity_name in rows:
        db("INSERT INTO syslog_messages (timestamp, device_ip, device_name, severity_level, severity_name, "
           "raw_message, parsed_message) VALUES (?, ?, ?, ?, ?, 'raw', 'parsed')",
           (local_text(days_ago), ip, "dev-" + ip, severity_level, severity_name))


def stats(db):
    return {r["stat_key"]: r["stat_value"] for r in db("SELECT stat_key, stat_value FROM syslog_statistics")}


def test_cleanup_deletes_only_what_is_older_than_the_period(dashboard, users, db):
    url = dashboard.url
    add_messages(db, [(100, "10.0.0.1", 3, "ERROR"), (40, "10.0.0.2", 6, "INFO"),
                      (0.01, "10.0.0.1", 6, "INFO"), (29, "10.0.0.3", 4, "WARNING")])
    # A stored period that is not a number counts as 90 days.
    db("UPDATE system_settings SET setting_value = 'ninety' WHERE setting_key = 'syslog_retention_days'")
    assert users["admin"].get(url + "/api/syslog-retention").json()["retention_days"] == 90
    assert post(users["viewer"], url + "/api/syslog-retention/cleanup-now", {}) == {
        "success": False, "error": "You have read-only access"}

    assert post(users["operator"], url + "/api/syslog-retention/cleanup-now", {}) == {
        "success": True, "message": "Cleanup complete", "deleted_count": 1, "retention_days": 90}
    assert post(users["admin"], url + "/api/syslog-retention", {"retention_days": 30})["success"]
    assert post(users["operator"], url + "/api/syslog-retention/cleanup-now", {}) == {
        "success": True, "message": "Cleanup complete", "deleted_count": 1, "retention_days": 30}
    assert sorted(r["device_ip"] for r in db("SELECT device_ip FROM syslog_messages")) == ["10.0.0.1", "10.0.0.3"]
    s = stats(db)
    assert (s["total_messages"], s["total_devices"]) == (2, 2)
    assert db("SELECT device_ip FROM syslog_device_summary ORDER BY device_ip") == [
        {"device_ip": "10.0.0.1"}, {"device_ip": "10.0.0.3"}]
    assert db("SELECT severity_name, severity_level, message_count FROM syslog_severity_summary "
              "ORDER BY severity_level") == [
        {"severity_name": "WARNING", "severity_level": 4, "message_count": 1},
        {"severity_name": "INFO", "severity_level": 6, "message_count": 1}]

    assert post(users["operator"], url + "/api/syslog-retention/cleanup-now", {}) == {
        "success": True, "message": "No old messages to delete", "deleted_count": 0, "retention_days": 30}
    dashboard.program.wait_for_line("[Retention] Manual cleanup triggered - deleting messages older than 30 days...")
    dashboard.program.wait_for_line("[Retention] Found 1 old messages to delete")
    dashboard.program.wait_for_line("[Retention] ✓ Manual cleanup complete! Deleted 1 messages")


def test_statistics_rebuild(dashboard, users, db):
    url = dashboard.url
    assert post(users["admin"], url + "/api/syslog/populate-statistics", {}) == {
        "success": False, "error": "No syslog messages found in database"}
    add_messages(db, [(3, "10.0.0.1", 3, "ERROR"), (0.1, "10.0.0.1", 6, "INFO"), (0.2, "10.0.0.2", 6, "INFO")])
    # Spoil the counts and summaries the triggers kept, so the rebuild has something to mend.
    db("UPDATE syslog_statistics SET stat_value = 77")
    db("DELETE FROM syslog_device_summary")
    db("UPDATE syslog_severity_summary SET message_count = 9")
    assert post(users["operator"], url + "/api/syslog/populate-statistics", {}) == {
        "success": False, "error": "You don't have permission for this action"}

    assert post(users["admin"], url + "/api/syslog/populate-statistics", {}) == {
        "success": True, "message": "Statistics populated successfully",
        "total_messages": 3, "last_24h": 2, "total_devices": 2}
    assert db("SELECT device_ip, device_name, message_count FROM syslog_device_summary ORDER BY device_ip") == [
        {"device_ip": "10.0.0.1", "device_name": "dev-10.0.0.1", "message_count": 2},
        {"device_ip": "10.0.0.2", "device_name": "dev-10.0.0.2", "message_count": 1}]
    assert {r["severity_name"]: r["message_count"] for r in db("SELECT * FROM syslog_severity_summary")} == {
        "ERROR": 1, "INFO": 2}
    dashboard.program.wait_for_line("[STATS] ✓ Statistics populated: 3 total, 2 last 24h, 2 devices", timeout=10)


def test_health_and_server_stats(dashboard, admin):
    url = dashboard.url
    health = requests.get(url + "/api/health").json()  # no session needed
    assert health["success"] is True
    data = health["data"]
    assert list(data) == ["start_time", "uptime_seconds", "uptime_formatted", "total_requests", "total_errors",
                          "log_file", "status", "timestamp", "pid", "database", "snmp_module"]
    assert (data["status"], data["database"], data["snmp_module"]) == ("healthy", "connected", "initialized")
    assert data["pid"] == dashboard.program.proc.pid
    assert datetime.datetime.fromisoformat(data["timestamp"]).tzinfo is not None

    assert requests.get(url + "/api/server-stats").json() == {"success": False, "error": "Unauthorized"}
    stats_reply = admin.get(url + "/api/server-stats").json()
    assert stats_reply["success"] is True
    assert stats_reply["data"]["pid"] == dashboard.program.proc.pid
    assert stats_reply["data"]["working_dir"] == os.getcwd()  # the dashboard inherits the test's folder
    assert stats_reply["data"]["total_requests"] > data["total_requests"]


def test_cleanup_bound_is_local_time_like_the_stored_messages(program_data):
    # Twelve hours behind UTC: a bound computed in UTC would delete a message of 29.75 days.
    zone = "Etc/GMT+12"
    d = start_dashboard(program_data, env_extra={"TZ": zone})
    try:
        admin = login(d)
        local_now = datetime.datetime.now(ZoneInfo(zone)).replace(tzinfo=None)
        db = sqlite3.connect(d.data_folder / "switches.db", timeout=10)
        with db:
            for ip, age in (("10.0.0.1", datetime.timedelta(days=29, hours=18)),
                            ("10.0.0.2", datetime.timedelta(days=30, hours=6))):
                db.execute("INSERT INTO syslog_messages (timestamp, device_ip, severity_level, severity_name, "
                           "raw_message, parsed_message) VALUES (?, ?, 6, 'INFO', 'r', 'p')",
                           ((local_now - age).strftime("%Y-%m-%d %H:%M:%S"), ip))
        assert post(admin, d.url + "/api/syslog-retention", {"retention_days": 30})["success"]
        assert post(admin, d.url + "/api/syslog-retention/cleanup-now", {})["deleted_count"] == 1
        assert [r[0] for r in db.execute("SELECT device_ip FROM syslog_messages")] == ["10.0.0.1"]
        db.close()
    finally:
        d.stop()
