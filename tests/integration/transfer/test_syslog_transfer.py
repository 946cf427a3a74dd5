"""Syslog message export and import: the part counts and the single-answer cap at their
borders, the server-side zip of part files with its manifest, and a round trip into a fresh
installation that keeps every field and keeps the summary tables right."""
import json
import sqlite3
import zipfile

import pytest

from harness import login, start_dashboard
from inventory import db_rows, signed_in_as

PREFIX = "/api/syslog-messages-backup"
FIELDS = ["timestamp", "device_ip", "device_name", "hostname", "severity_level", "severity_name", "facility",
          "subsystem", "message_code", "category", "raw_message", "parsed_message", "interface_info"]


def post(session, dash, path, body=None, timeout=120):
    r = session.post(dash.url + PREFIX + path, json=body, timeout=timeout)
    assert r.status_code == 200, r.text[:300]
    return r.json()


def fill(dash, count, day="2025-03-01", start=0, con=None):
    """`count` short messages on one day, one second apart, written straight into switches.db."""
    own = con is None
    con = con or sqlite3.connect(str(dash.data_folder / "switches.db"), timeout=30)
    try:
        sql = ("INSERT INTO syslog_messages (timestamp, device_ip, device_name, hostname, severity_level, "
               "severity_name, facility, subsystem, message_code, category, raw_message, parsed_message, "
               "interface_info) VALUES (?, '10.0.0.1', 'r1', 'r1', 5, 'notice', 23, 'SYS', 'X', 'system', ?, ?, '{}')")
        rows = ((f"{day} {(i // 3600) % 24:02d}:{(i // 60) % 60:02d}:{i % 60:02d}", f"m{i}", f"m{i}")
                for i in range(start, start + count))
        con.executemany(sql, rows)
        con.commit()
    finally:
        if own:
            con.close()


def prefilled(dash, days):
    """Restarts the dashboard over `days` ({day: count}) of messages. Hundreds of thousands of
    rows go in while the dashboard is stopped and without the syslog indexes and triggers,
    which its start-up then builds in one pass each (row by row they would take minutes)."""
    dash.stop()
    con = sqlite3.connect(str(dash.data_folder / "switches.db"))
    try:
        for (name,) in con.execute("SELECT name FROM sqlite_master WHERE tbl_name = 'syslog_messages' "
                                   "AND type IN ('index', 'trigger') AND sql IS NOT NULL").fetchall():
            kind = con.execute("SELECT type FROM sqlite_master WHERE name = ?", (name,)).fetchone()[0]
            con.execute(f'DROP {kind.upper()} "{name}"')
        for day, count in days.items():
            fill(dash, count, day=day, con=con)
    finally:
        con.close()
    restarted = start_dashboard(dash.data_folder.parent, {"USERPROFILE": dash.profile})
    restarted.profile = dash.profile
    return restarted, login(restarted)


@pytest.fixture
def exporter(tmp_path):
    """A dashboard whose user profile folder is known, with its admin session."""
    profile = tmp_path / "profile"
    profile.mkdir()
    program_data = tmp_path / "pd"
    program_data.mkdir()
    dash = start_dashboard(program_data, {"USERPROFILE": profile})
    dash.profile = profile
    running = [dash]
    yield running
    running[-1].stop()


def test_part_counts_and_single_answer_cap_at_their_borders(exporter):
    dash = exporter[0]
    admin = login(dash)
    assert post(admin, dash, "/export-info", {"range_type": "all"}) == {
        "success": True, "total_messages": 0, "messages_per_part": 250000, "total_parts": 0}
    dash, admin = prefilled(dash, {"2025-03-01": 250000, "2025-03-02": 249999})
    exporter.append(dash)

    first_day = {"range_type": "custom", "start_date": "2025-03-01", "end_date": "2025-03-01"}
    info = post(admin, dash, "/export-info", first_day)
    assert (info["total_messages"], info["total_parts"]) == (250000, 1)
    fill(dash, 1, day="2025-03-01", start=250000)
    info = post(admin, dash, "/export-info", first_day)
    assert (info["total_messages"], info["total_parts"]) == (250001, 2)
    # Parts are numbered from 0, newest first: the second holds the day's one oldest message.
    last = post(admin, dash, "/export-part", {"part_number": 1, **first_day})
    assert (last["success"], last["part_number"], last["message_count"]) == (True, 1, 1)
    assert last["messages"][0]["timestamp"] == "2025-03-01 00:00:00"
    past = post(admin, dash, "/export-part", {"part_number": 2, **first_day})
    assert (past["message_count"], past["messages"]) == (0, [])
    assert post(admin, dash, "/export-part", {"range_type": "all"}) == {"success": False,
                                                                       "error": "key not found: part_number"}

    whole = post(admin, dash, "/export", None)  # no body: every message
    assert (whole["success"], whole["count"], len(whole["messages"])) == (True, 500000, 500000)
    assert list(whole) == ["success", "count", "messages", "exported_at"]
    assert list(whole["messages"][0]) == FIELDS and whole["messages"][0]["timestamp"].startswith("2025-03-02")
    del whole

    fill(dash, 1, day="2025-03-03")
    assert post(admin, dash, "/export", {"range_type": "all"}) == {
        "success": False,
        "error": "Export too large (500001 messages). Maximum is 500000 messages. Please use a smaller date range."}
    # A one-day range under the cap still exports, whatever the time of day.
    day = post(admin, dash, "/export", {"range_type": "custom", "start_date": "2025-03-03", "end_date": "2025-03-03"})
    assert (day["count"], day["messages"][0]["raw_message"]) == (1, "m0")


def test_file_export_writes_three_parts_and_a_manifest_into_one_zip(exporter):
    dash, admin = prefilled(exporter[0], {"2025-03-01": 120000})
    exporter.append(dash)
    downloads = dash.profile / "Downloads"
    got = post(admin, dash, "/export-to-file", {"range_type": "custom", "start_date": "2025-03-01",
                                                "end_date": "2025-03-01"})
    assert got["success"] and "zip_failed" not in got, got
    assert (got["total_messages"], got["total_parts"]) == (120000, 3)
    assert got["filename"].startswith("syslog_backup_2025-03-01_to_2025-03-01_") and got["filename"].endswith(".zip")
    archive = downloads / got["filename"]
    assert got["filepath"] == str(archive) and got["filesize_bytes"] == archive.stat().st_size
    assert got["filesize_mb"] == f"{archive.stat().st_size / 1048576:.2f}"
    # The working folder is gone once the archive exists.
    assert [p.name for p in downloads.iterdir()] == [got["filename"]]

    with zipfile.ZipFile(archive) as z:
        names = sorted(n.removeprefix("./") for n in z.namelist() if not n.endswith("/"))
        assert names == ["manifest.json", "syslog_part_000.json", "syslog_part_001.json", "syslog_part_002.json"]
        parts = {n: z.read(n if n in z.namelist() else "./" + n).decode() for n in names}
    manifest = parts.pop("manifest.json")
    assert manifest.startswith('{\n  "version": "2.0",\n  "type": "syslog_backup",\n') and manifest.endswith("}\n")
    m = json.loads(manifest)
    assert (m["range_type"], m["start_date"], m["end_date"]) == ("custom", "2025-03-01", "2025-03-01")
    assert (m["total_messages"], m["total_parts"], m["messages_per_part"]) == (120000, 3, 50000)
    assert m["parts"] == ["syslog_part_000.json", "syslog_part_001.json", "syslog_part_002.json"]
    counts = []
    for name in m["parts"]:
        text = parts[name]
        assert text.startswith("[\n{") and text.endswith("}\n]")
        records = json.loads(text)
        counts.append(len(records))
        assert list(records[0]) == FIELDS
    assert counts == [50000, 50000, 20000]

    # A save path contributes its file name only: the archive still lands in Downloads.
    got = post(admin, dash, "/export-to-file", {"range_type": "custom", "start_date": "2025-03-01",
                                                "end_date": "2025-03-01", "save_path": "/tmp/elsewhere/../my.zip"})
    assert got["success"] and got["filename"] == "my.zip" and got["filepath"] == str(downloads / "my.zip")
    assert post(admin, dash, "/export-to-file", {"range_type": "all", "save_path": "/tmp/.."})["success"] is False

    # An empty range leaves nothing behind.
    before = sorted(p.name for p in downloads.iterdir())
    assert post(admin, dash, "/export-to-file", {"range_type": "custom", "start_date": "2024-01-01",
                                                "end_date": "2024-01-01"}) == {
        "success": False, "error": "No messages found for the selected date range"}
    assert sorted(p.name for p in downloads.iterdir()) == before


TRICKY = [
    # Quotes, a backslash and line breaks inside; blanks at the ends are trimmed on the way out.
    ("2025-03-01 23:59:59", "10.0.0.7", "edge \"1\"", "h1", 3, "error", 16, "LINK", "UPDOWN", "interface",
     '  <187>Mar  1 23:59:59 "quoted" C:\\path\nsecond line\r\n', "link down\ttab", '{"if":"Gi0/1"}'),
    ("2025-03-01 00:00:00", "10.0.0.8", "", "", 7, "debug", 0, "", "", "", "plain é ünïcode", "", "{}"),
    ("2025-02-28 12:00:00", "10.0.0.8", "r8", "r8", "bad", "info", None, "SYS", "X", "system", "odd cells",
     "odd", None),
]


def test_round_trip_into_a_fresh_installation_keeps_every_field(tmp_path):
    source = start_dashboard(_folder(tmp_path, "a"))
    target = start_dashboard(_folder(tmp_path, "b"))
    try:
        admin = login(source)
        con = sqlite3.connect(str(source.data_folder / "switches.db"), timeout=30)
        con.executemany(f"INSERT INTO syslog_messages ({', '.join(FIELDS)}) VALUES ({', '.join('?' * 13)})", TRICKY)
        con.commit()
        con.close()

        viewer = signed_in_as(source, admin, "viewer")
        exported = post(viewer, source, "/export", {"range_type": "all"})
        assert exported["count"] == 3
        m = exported["messages"]
        assert m[0]["raw_message"] == TRICKY[0][10].strip() and m[0]["parsed_message"] == "link down\ttab"
        # Cells that are not integers read as 0; a NULL text cell as the word NULL.
        assert (m[2]["severity_level"], m[2]["facility"], m[2]["interface_info"]) == (0, 0, "NULL")
        assert post(viewer, source, "/export-to-file", {"range_type": "all"})["error"] == "You have read-only access"

        dest = login(target)
        assert post(signed_in_as(target, dest, "viewer"), target, "/import",
                    {"messages": m})["error"] == "You have read-only access"
        got = post(dest, target, "/import", {"messages": m})
        assert got == {"success": True, "imported": 3, "skipped": 0, "total": 3, "syslog_reload_triggered": True}
        assert (target.data_folder / ".syslog_reload_needed").exists()
        back = post(dest, target, "/export", {"range_type": "all"})["messages"]
        assert back == m
        stored = db_rows(target, f"SELECT {', '.join(FIELDS)} FROM syslog_messages ORDER BY timestamp DESC")
        assert [list(r) for r in stored] == [[rec[k] for k in FIELDS] for rec in m]
        # The insert triggers kept the per-device summary in step with the rows.
        assert dict(db_rows(target, "SELECT device_ip, message_count FROM syslog_device_summary")) == {
            "10.0.0.7": 1, "10.0.0.8": 2}

        # Batches: the same export again, in two batches, doubles the messages; only the
        # last batch signals the receiver.
        (target.data_folder / ".syslog_reload_needed").unlink()
        first = post(dest, target, "/import", {"batch_index": 0, "total_batches": 2, "messages": m[:2]})
        assert first == {"success": True, "batch_index": 0, "imported": 2, "skipped": 0}
        assert not (target.data_folder / ".syslog_reload_needed").exists()
        broken = dict(m[2])
        del broken["raw_message"]
        last = post(dest, target, "/import", {"batch_index": 1, "total_batches": 2, "messages": [broken, m[2]]})
        assert last == {"success": True, "batch_index": 1, "imported": 1, "skipped": 1,
                        "syslog_reload_triggered": True, "import_complete": True}
        assert db_rows(target, "SELECT COUNT(*) FROM syslog_messages")[0][0] == 6
    finally:
        source.stop()
        target.stop()


@pytest.mark.parametrize("body, error", [
    ({"messages": [{"timestamp": "2025-01-01 00:00:00", "device_ip": "1.2.3.4", "severity_level": 1}]},
     "Invalid syslog messages backup file format. Missing required fields: facility, raw_message. This might be a "
     "different backup file type (e.g., network devices, email config, etc.)."),
    ({"batch_index": 0, "total_batches": 1, "messages": [{"ip": "1.2.3.4"}]},
     "Invalid syslog messages backup file format. Missing required fields: timestamp, device_ip, severity_level, "
     "facility, raw_message. This might be a different backup file type (e.g., network devices, email config, etc.)."),
    ({"devices": []}, "Missing 'messages' field in request"),
    ({"messages": {}}, "Invalid data format: 'messages' must be an array"),
    ({"messages": []}, "No messages found in file"),
    ({"batch_index": 0, "total_batches": 1, "messages": "x"}, "Invalid data format: 'messages' must be an array"),
    ({"batch_index": 0, "messages": []}, "key not found: total_batches"),
])
def test_import_refuses_bad_files_before_writing(dashboard, admin, body, error):
    assert post(admin, dashboard, "/import", body) == {"success": False, "error": error}
    assert db_rows(dashboard, "SELECT COUNT(*) FROM syslog_messages")[0][0] == 0
    assert not (dashboard.data_folder / ".syslog_reload_needed").exists()


def _folder(tmp_path, name):
    folder = tmp_path / name
    folder.mkdir()
    return folder


def test_a_failed_zip_keeps_the_part_files_and_still_answers_success(tmp_path):
    profile = tmp_path / "profile"
    profile.mkdir()
    empty_path = tmp_path / "bin"
    empty_path.mkdir()  # no bsdtar to be found
    dash = start_dashboard(_folder(tmp_path, "pd"), {"USERPROFILE": profile, "PATH": empty_path})
    try:
        fill(dash, 3)
        got = post(login(dash), dash, "/export-to-file", {"range_type": "all"})
        folder = profile / "Downloads" / got["folder_path"].rsplit("/", 1)[-1]
        assert got == {"success": True, "total_messages": 3, "total_parts": 1, "folder_path": str(folder),
                       "zip_failed": True, "message": "Export files created in folder (ZIP creation failed)"}
        assert sorted(p.name for p in folder.iterdir()) == ["manifest.json", "syslog_part_000.json"]
        assert len(json.loads((folder / "syslog_part_000.json").read_text())) == 3
    finally:
        dash.stop()


def test_a_batch_held_up_by_a_busy_database_is_retried_whole(dashboard, admin):
    """Another writer holds switches.db past the connection's busy timeout: the first attempt
    fails, the second one stores the batch once."""
    import threading
    import time
    record = {"timestamp": "2025-03-01 10:00:00", "device_ip": "10.9.9.9", "severity_level": 4, "facility": 1,
              "raw_message": "held up"}
    holder = sqlite3.connect(str(dashboard.data_folder / "switches.db"), timeout=30, isolation_level=None,
                             check_same_thread=False)
    holder.execute("BEGIN IMMEDIATE")
    release = threading.Timer(6.0, holder.execute, ("COMMIT",))
    release.start()
    try:
        started = time.monotonic()
        got = post(admin, dashboard, "/import", {"batch_index": 0, "total_batches": 1, "messages": [record, record]})
        assert time.monotonic() - started > 5
    finally:
        release.join()
        holder.close()
    assert got == {"success": True, "batch_index": 0, "imported": 2, "skipped": 0, "syslog_reload_triggered": True,
                   "import_complete": True}
    assert db_rows(dashboard, "SELECT COUNT(*) FROM syslog_messages WHERE device_ip = '10.9.9.9'")[0][0] == 2
    dashboard.program.wait_for_line("[Syslog Batch Import] Retry 1/3 after error: ")


@pytest.mark.parametrize("part", [2**62, 2**63 - 1])
def test_a_part_number_far_past_the_end_answers_an_empty_part(dashboard, admin, part):
    fill(dashboard, 3)
    reply = post(admin, dashboard, "/export-part", {"part_number": part, "range_type": "all",
                                                   "start_date": "", "end_date": ""})
    assert (reply["success"], reply["part_number"], reply["message_count"], reply["messages"]) == (True, part, 0, [])
