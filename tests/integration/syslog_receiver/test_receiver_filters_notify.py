"""Allow-list, message filters and their signal files, and the dashboard notifier, against
the real program."""
import json
import subprocess

import pytest

from syslog_helpers import RecordingDashboard, dashboard_schema, prepare_database, start_receiver, wait_until


@pytest.fixture
def stub_dashboard():
    d = RecordingDashboard()
    yield d
    d.close()


def test_unlisted_sender_dropped_until_its_device_is_added(program_data):
    prepare_database(program_data, dashboard_schema() +
                     "INSERT INTO switches (name, ip, username, password) VALUES ('other', '10.99.0.1', 'u', 'p');")
    r = start_receiver(program_data)
    try:
        assert "  - Allowed devices: 3" in r.program.output  # the device plus both loopback addresses
        r.send("<14>Jan 15 10:30:00 host1 app: from an unlisted sender", source="127.0.0.2")
        r.send("<14>Jan 15 10:30:00 host1 app: from loopback")
        rows = r.wait_rows(1)
        r.query("INSERT INTO switches (name, ip, username, password) VALUES ('edge', '127.0.0.2', 'u', 'p')")
        signal_file = r.data_folder / ".syslog_reload_needed"
        signal_file.write_text("reload_requested")
        assert wait_until(lambda: not signal_file.exists(), timeout=25), "the reload signal was not picked up"
        r.program.wait_for_line("Device settings changed - reloading allowed devices (triggered by GUI)")
        r.send("<14>Jan 15 10:30:00 host1 app: now allowed", source="127.0.0.2")
        rows = r.wait_rows(2)
        assert [x["parsed_message"] for x in rows] == ["from loopback", "now allowed"]
        assert rows[1]["device_ip"] == "127.0.0.2" and rows[1]["device_name"] == "edge"
    finally:
        assert r.stop() == 0
    assert "Final syslog statistics: Received: 3, Processed: 2, Dropped: 1, Filtered: 0" in r.program.output


def test_filter_drops_counts_its_hit_and_consumes_the_signal(program_data):
    r = start_receiver(program_data)  # no system_settings table: protection is off
    try:
        r.query("INSERT INTO syslog_filters (filter_string, match_type) VALUES ('\"heartbeat\"', 'contains')")
        signal_file = r.data_folder / ".syslog_filters_reload"
        signal_file.write_text("1718000000.0")
        r.send("<14>Jan 15 10:30:00 host1 app: HEARTBEAT ok")
        assert wait_until(lambda: r.query("SELECT hit_count FROM syslog_filters")[0]["hit_count"] == 1)
        assert not signal_file.exists()
        r.send("<14>Jan 15 10:30:00 host1 app: real news")
        assert [x["parsed_message"] for x in r.wait_rows(1)] == ["real news"]
    finally:
        assert r.stop() == 0
    out = r.program.output
    assert "Filter reload signal detected - refreshing filters immediately" in out
    assert "Final syslog statistics: Received: 2, Processed: 1, Dropped: 0, Filtered: 1" in out


def start_reporting_receiver(program_data, stub_dashboard):
    """A receiver that takes every sender and reports severe messages to the stub dashboard."""
    prepare_database(program_data, dashboard_schema() +
                     "UPDATE system_settings SET setting_value = 'false' WHERE setting_key = 'syslog_protection_enabled';"
                     "INSERT INTO switches (name, ip, username, password) VALUES ('core-sw', '127.0.0.1', 'u', 'p');")
    return start_receiver(program_data, env_extra={"VELMORA_DASHBOARD_URL": stub_dashboard.url})


def test_severe_message_is_posted_once_with_body_and_headers(program_data, stub_dashboard):
    r = start_reporting_receiver(program_data, stub_dashboard)
    try:
        r.send("<187>Jan 15 10:30:00 sw1: %SYS-3-CPUHOG: Task ran for 2004 msec")  # severity 3
        r.send("<188>Jan 15 10:30:00 sw1: %SYS-4-NOTE: only a warning")           # severity 4
        r.wait_rows(2)
        assert wait_until(lambda: len(stub_dashboard.requests) >= 1)
        wait_until(lambda: len(stub_dashboard.requests) > 1, timeout=1.5)
    finally:
        assert r.stop() == 0
    assert len(stub_dashboard.requests) == 1
    request = stub_dashboard.requests[0]
    assert request["path"] == "/api/syslog/notify"
    assert request["headers"]["Content-Type"] == "application/json"
    assert request["headers"]["User-Agent"] == "Orv-httpclient/2.2.4"
    body = json.loads(request["body"])
    assert list(body) == ["device_ip", "device_name", "severity_level", "severity_name", "message", "subsystem",
                          "timestamp", "raw_message"]
    assert body["device_ip"] == "127.0.0.1" and body["device_name"] == "core-sw"
    assert body["severity_level"] == 3 and body["severity_name"] == "ERROR"
    assert body["message"] == "Task ran for 2004 msec" and body["subsystem"] == "SYS"
    assert body["timestamp"].endswith("-01-15 10:30:00")
    assert body["raw_message"] == "<187>Jan 15 10:30:00 sw1: %SYS-3-CPUHOG: Task ran for 2004 msec"
    assert request["body"] == json.dumps(body, separators=(",", ":"), ensure_ascii=False).encode()


def test_notifications_are_limited_to_ten_a_second(program_data, stub_dashboard):
    r = start_receiver(program_data, env_extra={"VELMORA_DASHBOARD_URL": stub_dashboard.url,
                                                "SYSLOG_LOG_LEVEL": "DEBUG"})
    try:
        for i in range(25):
            r.send(f"<186>Jan 15 10:30:00 sw1: %SYS-2-FAULT: fault {i}")
        r.wait_rows(25)
        skipped = lambda: r.program.output.count("Notification rate limited, skipping")  # noqa: E731
        assert wait_until(lambda: len(stub_dashboard.requests) + skipped() == 25)
    finally:
        assert r.stop() == 0
    posts = len(stub_dashboard.requests)
    # 25 stores take far less than two seconds, so at most two windows of ten.
    assert 10 <= posts <= 20
    assert skipped() == 25 - posts


def test_a_message_no_pattern_knows_keeps_its_priority_and_is_reported_when_severe(program_data, stub_dashboard):
    r = start_reporting_receiver(program_data, stub_dashboard)
    try:
        # logger(1) sends RFC 5424 by default: "<184>1 2026-12-15T08:50:29.75+00:00 host IOS - - [...] text".
        subprocess.run(["logger", "-d", "-n", "127.0.0.1", "-P", str(r.port), "-p", "local7.emerg", "-t", "IOS",
                        "%SYS-0-PANIC: system halted"], check=True, timeout=10)
        r.send("<190>1 2026-12-15T08:50:29Z sw1 app - - - routine")   # local7.info
        r.send("<999>1 2026-12-15T08:50:29Z sw1 app - - - bad priority")
        rows = {row["raw_message"].rsplit(" ", 1)[-1]: row for row in r.wait_rows(3)}
        assert wait_until(lambda: len(stub_dashboard.requests) >= 1)
        wait_until(lambda: len(stub_dashboard.requests) > 1, timeout=1.5)
    finally:
        assert r.stop() == 0
    assert {k: (v["severity_level"], v["severity_name"], v["facility"]) for k, v in rows.items()} == {
        "halted": (0, "EMERGENCY", 23), "routine": (6, "INFO", 23), "priority": (6, "INFO", 16)}
    assert rows["halted"]["category"] == "unparsed_message"
    assert len(stub_dashboard.requests) == 1
    body = json.loads(stub_dashboard.requests[0]["body"])
    assert body["severity_level"] == 0 and body["severity_name"] == "EMERGENCY"
    assert body["raw_message"].endswith("%SYS-0-PANIC: system halted")
