"""What a start prints, in its order, and what the first answer finds.

The start-up runs some of its work beside other work, with the lines held and printed later;
these tests pin the order a reader of the console sees, for a fresh data folder and for a
restart over it, and that the server answers only once every store and thread a route needs
is there."""
import os
import pathlib
import re
import socket
import time

import pytest
import requests

from harness import ADMIN_PASSWORD, BIN, Program, base_env, free_port

HERE = pathlib.Path(__file__).resolve().parent

# Lines the background threads print from their own threads: they interleave with the
# start-up's lines differently from run to run.
THREAD_LINES = (
    "[Stats Refresh] Background statistics refresh thread started",
    "[Stats Validator] Background statistics validator thread started",
    "[Retention] Syslog retention cleanup thread started",
    "[Retention] Next cleanup scheduled for:",
    "[Retention] Sleeping for",
    "[SyslogAggregator] Stats aggregation thread started",
    "[Scheduler] Backup scheduler thread started",
    "[Vendor Enrichment] Background thread started",
    "[ROUTE ",
)
# The trap receiver's own thread prints these between the start-up's lines around them.
TRAP_THREAD_LINES = ("Trap receiver thread starting on port <trap>", "Trap receiver listening on UDP port <trap>")


def normalised(lines, data_folder, http_port, trap_port):
    out = []
    for line in lines:
        line = line.replace(str(data_folder), "<data>").replace(str(BIN), "<bin>").replace(os.getcwd(), "<cwd>")
        line = re.sub(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ", "", line)  # the trap log's stamp
        line = re.sub(rf"\b{http_port}\b", "<http>", line)
        line = re.sub(rf"\b{trap_port}\b", "<trap>", line)
        out.append(re.sub(r"\d+", "#", line))
    return out


def start(program_data):
    http_port = free_port()
    trap_port = free_port(socket.SOCK_DGRAM)
    env = base_env(program_data, VELMORA_HTTP_PORT=http_port, VELMORA_TRAP_PORT=trap_port)
    program = Program([str(BIN / "dashboard")], env)
    return program, http_port, trap_port


def first_answer(port, path, **kwargs):
    """The first answer to `path`, asked again and again from the launch on."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            return requests.request(url=f"http://127.0.0.1:{port}{path}", timeout=30, **kwargs)
        except requests.ConnectionError:
            time.sleep(0.002)
    raise AssertionError(f"no answer to {path} within 60 s")


def start_lines(program_data):
    """A start's lines, normalised, up to the server's listening line; then the program stops."""
    program, http_port, trap_port = start(program_data)
    try:
        program.wait_for_line("INFO: HTTP server listening on", timeout=60)
        first_answer(http_port, "/", method="GET", allow_redirects=False)
    finally:
        program.stop()
    lines = normalised(program.lines, program_data / "Velmora", http_port, trap_port)
    return lines[:lines.index("INFO: HTTP server listening on #.#.#.#:<http>") + 1]


def expected(name):
    return (HERE / name).read_text(encoding="utf-8").splitlines()


def check_order(lines, want):
    main = [line for line in lines if not line.startswith(THREAD_LINES) and line not in TRAP_THREAD_LINES]
    assert main == want
    if "[SNMP] ✅ SNMP subsystem initialized successfully (poller running)" not in lines:
        return
    # The receiver's thread speaks after the start-up asked for it and before the start-up
    # reports it running.
    asked = lines.index("[SNMP] Starting trap receiver on UDP port <trap>...")
    running = lines.index("[SNMP] ✅ SNMP subsystem initialized successfully (poller running)")
    assert [asked < lines.index(line) < running for line in TRAP_THREAD_LINES] == [True, True]


def test_a_fresh_start_and_a_restart_print_their_lines_in_order(program_data):
    check_order(start_lines(program_data), expected("startup_lines_fresh.txt"))
    check_order(start_lines(program_data), expected("startup_lines_restart.txt"))


@pytest.mark.parametrize("store, lines", [("snmp.db", "startup_lines_no_snmp_store.txt"),
                                          ("netmap.db", "startup_lines_no_map_store.txt")])
def test_a_store_that_cannot_open_is_reported_in_its_place(program_data, store, lines):
    # A folder where the file belongs: the store cannot open, and the start goes on without it.
    (program_data / "Velmora" / store).mkdir(parents=True)
    check_order(start_lines(program_data), expected(lines))


def test_the_first_answer_finds_every_store_and_thread_ready(program_data):
    program, http_port, trap_port = start(program_data)
    try:
        # The very first answer the server gives, to a sign-in sent from the launch on.
        r = first_answer(http_port, "/api/login", method="POST",
                         json={"username": "admin", "password": ADMIN_PASSWORD})
        assert r.status_code == 200 and r.json()["success"], r.text
        cookies = r.cookies
        url = f"http://127.0.0.1:{http_port}"

        def get(path):
            answer = requests.get(url + path, cookies=cookies, timeout=30)
            assert answer.status_code == 200, (path, answer.text)
            return answer.json()

        assert get("/api/users")["success"]
        assert get("/api/snmp/devices") == {"success": True, "data": []}
        assert get("/api/snmp/poller/status")["data"]["state"] == "psRunning"
        traps = get("/api/snmp/traps/status")["data"]
        assert traps["running"] and traps["port"] == trap_port
        assert get("/api/netmap/topology")["success"]
        assert get("/api/netmap/task-status/none") == {"success": False, "error": "Task not found"}
    finally:
        program.stop()
    assert "INFO: HTTP server listening on" in program.output
