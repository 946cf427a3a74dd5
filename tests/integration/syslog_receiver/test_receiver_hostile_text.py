"""Datagram text with NULs, line feeds and terminal codes: stored whole, never written to
the console as it stands."""
import signal

from syslog_helpers import start_receiver


def test_a_nul_is_stored_whole_and_control_characters_are_escaped_on_the_console(program_data):
    r = start_receiver(program_data, env_extra={"SYSLOG_LOG_LEVEL": "debug"})
    try:
        r.send(b"<14>Jan 15 10:30:00 host1 app: before\x00after\n[10:00:00] - ERROR: forged \x1b[2J end")
        [row] = r.wait_rows(1)
        assert row["raw_message"] == "<14>Jan 15 10:30:00 host1 app: before\x00after\n[10:00:00] - ERROR: forged \x1b[2J end"
        assert "before\x00after" in row["parsed_message"]
        r.program.wait_for_line("Handling message from 127.0.0.1")
        output = r.program.output
        assert "\x1b" not in output and "\x00" not in output
        assert not any(line.startswith("[10:00:00] - ERROR: forged") for line in output.splitlines())
        assert "before\\x00after\\n[10:00:00]" in output
    finally:
        assert r.stop(signal.SIGTERM) == 0
