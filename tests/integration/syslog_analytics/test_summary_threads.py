"""Summary tables, triggers and the statistics threads against the real programs: the start-up
replacing the receiver's statistics layout, the aggregator's first pass, and a retention pass at
02:00 local time (the dashboard runs in a zone whose clock is just short of 02:00)."""
import datetime
import sqlite3

from analytics_helpers import Stack, stamp, wait_until
from harness import start_dashboard
from syslog_helpers import start_receiver

KEYS = ["total_messages", "last_24h_count", "total_devices", "critical_count", "warning_count", "security_events",
        "last_aggregation"]


def test_start_replaces_receiver_layout_fills_once_and_triggers_follow(program_data):
    receiver = start_receiver(program_data)  # no dashboard yet: the receiver's own layout, protection off
    receiver.send("<187>%LINK-3-UPDOWN: Interface Gi0/1, changed state to down", source="127.0.0.2")
    receiver.send("<190>plain text", source="127.0.0.3")
    receiver.send("<190>more text", source="127.0.0.3")
    receiver.wait_rows(3)
    assert receiver.stop() == 0
    with sqlite3.connect(program_data / "Velmora" / "switches.db") as db:
        assert "date" in [r[1] for r in db.execute("PRAGMA table_info(syslog_statistics)")]

    dash = start_dashboard(program_data)
    try:
        out = dash.program.output
        assert "  🔧 Detected old syslog_statistics schema, recreating..." in out
        assert "  → Current stats total: 0, Actual messages: 3" in out
        assert "  ✓ Materialized statistics populated from 3 existing messages" in out
        db_path = dash.data_folder / "switches.db"
        with sqlite3.connect(db_path) as db:
            stats = dict(db.execute("SELECT stat_key, stat_value FROM syslog_statistics"))
            devices = dict(db.execute("SELECT device_ip, message_count FROM syslog_device_summary"))
        assert sorted(stats) == sorted(KEYS)
        assert (stats["total_messages"], stats["last_24h_count"], stats["total_devices"]) == (3, 3, 2)
        assert devices == {"127.0.0.2": 1, "127.0.0.3": 2}
    finally:
        dash.stop()

    # A second start changes nothing; inserts by the receiver keep the tables current.
    stack = Stack(program_data)
    try:
        assert "  ✓ Materialized statistics already populated (3 messages)" in stack.dashboard.program.output
        stack.receiver.send("<190>third from .3", source="127.0.0.3")
        stack.receiver.send("<190>first from .4", source="127.0.0.4")
        stack.wait_messages(5)
        assert stack.stat("total_messages") == 5 and stack.stat("total_devices") == 3
        assert stack.sql("SELECT message_count FROM syslog_device_summary WHERE device_ip = '127.0.0.3'")[0] == \
            {"message_count": 3}
    finally:
        stack.close()


def test_aggregator_counts_whole_hours_and_day_counters(stack):
    stack.dashboard.program.wait_for_line("[Retention] Sleeping for ", timeout=10)
    out = stack.dashboard.program.output
    for line in ("[Stats Refresh] ✓ Background thread started (refreshes every 5 minutes)",
                 "[Stats Validator] ✓ Background thread started (validates every 5 minutes)",
                 "[Retention] ✓ Syslog retention policy initialized (default: 90 days)",
                 "[Retention] ✓ Cleanup thread started (runs daily at 2 AM)",
                 "[SyslogAggregator] ✓ Aggregation thread started (runs every 60 seconds)",
                 "[Retention] Sleeping for "):
        assert line in out, line
    now = datetime.datetime.now()
    top = (now - datetime.timedelta(hours=2)).replace(minute=0, second=30, microsecond=0)
    stack.receiver.send("<187>%SEC_LOGIN-2-LOGIN_FAILED: Login failed [user: bob]", source="127.0.0.2")
    stack.wait_messages(1)
    stack.insert(timestamp=stamp(now=top), device_ip="10.0.0.1", severity_level=2, severity_name="CRITICAL")
    stack.insert(timestamp=stamp(now=top + datetime.timedelta(minutes=40)), device_ip="10.0.0.1",
                 severity_level=2, severity_name="CRITICAL")
    stack.insert(device_ip="10.0.0.1", severity_level=4, severity_name="WARNING", subsystem="AUTHMGR")
    stack.insert(device_ip="10.0.0.1", severity_level=6, severity_name="INFO", category="SECURITY")
    stack.insert(timestamp=stamp(datetime.timedelta(days=2)), device_ip="10.0.0.1", severity_level=1,
                 severity_name="ALERT")
    with sqlite3.connect(stack.db_path) as db:
        db.execute("INSERT INTO syslog_stats_hourly (hour_bucket, device_ip, severity_name, subsystem, message_count) "
                   "VALUES (?, 'old', 'INFO', 'X', 4)", (stamp(datetime.timedelta(days=8)),))

    assert wait_until(lambda: (stack.stat("last_aggregation") or 0) > 0, timeout=30), stack.dashboard.program.output[-2000:]
    hourly = stack.sql("SELECT hour_bucket, device_ip, severity_name, subsystem, message_count FROM syslog_stats_hourly")
    assert {"hour_bucket": top.strftime("%Y-%m-%d %H:00:00"), "device_ip": "10.0.0.1", "severity_name": "CRITICAL",
            "subsystem": "unknown", "message_count": 2} in hourly
    assert all(r["device_ip"] != "old" for r in hourly)
    assert sum(r["message_count"] for r in hourly) == 5
    received = stack.sql("SELECT severity_level, subsystem FROM syslog_messages WHERE device_ip = '127.0.0.2'")[0]
    assert stack.stat("critical_count") == 2 + (received["severity_level"] <= 2)
    assert stack.stat("warning_count") == 1 + (received["severity_level"] == 4)
    assert stack.stat("security_events") == 3
    assert stack.stat("total_messages") == 6 and stack.stat("last_24h_count") == 5
    assert abs(stack.stat("last_aggregation") - datetime.datetime.now().timestamp()) < 60


def zone_just_before_two(seconds_before=15):
    """A POSIX TZ whose local clock now reads 02:00:00 minus `seconds_before`; and its offset."""
    utc = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    target = 2 * 3600 - seconds_before
    current = utc.hour * 3600 + utc.minute * 60 + utc.second
    delta = (target - current) % 86400
    if delta > 43200:
        delta -= 86400
    west = -delta  # POSIX counts hours west of Greenwich as positive
    sign = "-" if west < 0 else "+"
    h, rem = divmod(abs(west), 3600)
    m, s = divmod(rem, 60)
    return f"VLM{sign}{h}:{m:02d}:{s:02d}", datetime.timedelta(seconds=delta)


def test_retention_at_two_deletes_only_what_is_older_than_the_setting(program_data):
    tz, offset = zone_just_before_two()
    stack = Stack(program_data, env_extra={"TZ": tz})
    try:
        local_now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None) + offset
        stack.sql("UPDATE system_settings SET setting_value = '30' WHERE setting_key = 'syslog_retention_days'")
        stack.insert(timestamp=stamp(datetime.timedelta(days=31), local_now), device_ip="10.0.0.31",
                     severity_name="ALERT", severity_level=1)
        stack.insert(timestamp=stamp(datetime.timedelta(days=29), local_now), device_ip="10.0.0.29")
        stack.insert(timestamp=stamp(now=local_now), device_ip="10.0.0.1")
        stack.receiver.send("<190>fresh from the receiver", source="127.0.0.2")
        stack.wait_messages(4)
        assert stack.stat("total_devices") == 4

        stack.dashboard.program.wait_for_line("[Retention] ✓ Cleanup complete! Deleted 1 old messages", timeout=60)
        out = stack.dashboard.program.output
        assert "[Retention] Starting cleanup of messages older than 30 days..." in out
        assert "[Retention] Found 1 old messages to delete" in out
        assert "[Retention] Running VACUUM to reclaim disk space..." in out
        assert f"[Retention] Next cleanup scheduled for: {local_now:%Y-%m-%d} 02:00:00" in out
        tomorrow = local_now + datetime.timedelta(days=1)
        stack.dashboard.program.wait_for_line(f"[Retention] Next cleanup scheduled for: {tomorrow:%Y-%m-%d} 02:00:00")
        line = stack.dashboard.program.wait_for_line("seconds (23 hours)")
        assert 86390 <= int(line.split("Sleeping for ")[1].split()[0]) < 86400, line

        left = sorted(r["device_ip"] for r in stack.sql("SELECT device_ip FROM syslog_messages"))
        assert left == ["10.0.0.1", "10.0.0.29", "127.0.0.2"]
        assert sorted(r["device_ip"] for r in stack.sql("SELECT device_ip FROM syslog_device_summary")) == left
        assert stack.stat("total_messages") == 3 and stack.stat("total_devices") == 3
        assert "ALERT" not in {r["severity_name"] for r in stack.sql("SELECT * FROM syslog_severity_summary")}
    finally:
        stack.close()
