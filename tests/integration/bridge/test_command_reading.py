"""How the bridge scripts find the end of a command's answer, with the device's output cut
into reads the way a network delivers it (any read may end anywhere, also right at the end
of a listing line)."""
import pathlib
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "python_bridge"))
import bridge_common as bc  # noqa: E402


class ScriptedChannel:
    """A session whose reads return the given pieces one by one, then nothing."""
    RETURN = "\n"

    def __init__(self, base_prompt, reads):
        self.base_prompt = base_prompt
        self.reads = list(reads)

    def clear_buffer(self):
        pass

    def write_channel(self, text):
        pass

    def normalize_cmd(self, command):
        return command + "\n"

    def read_channel(self):
        return self.reads.pop(0) if self.reads else ""

    @staticmethod
    def strip_ansi_escape_codes(text):
        return text

    @staticmethod
    def normalize_linefeeds(text):
        return text.replace("\r\n", "\n").replace("\r", "\n")


LISTING = ("hostname R1\r\n!\r\nbanner motd ^C\r\n#### Welcome to R1 ####\r\n#### R1 ####\r\n^C\r\n"
           "!\r\nend\r\n")


def cut_after(text, line):
    """The text in two reads, the first ending just after `line` (before its line end)."""
    at = text.index(line + "\r\n") + len(line)
    return [text[:at], text[at:]]


@pytest.mark.parametrize("base, reads, prompt", [
    # reads that end just after a banner line looking like a prompt
    ("R1", ["show run\r\n", *cut_after(LISTING, "#### Welcome to R1 ####"), "R1#"], "R1#"),
    ("R1", ["show run\r\n", *cut_after(LISTING, "#### R1 ####"), "R1#"], "R1#"),
    ("R1", ["show run\r\n", LISTING, "R1#"], "R1#"),
    # platforms that put the name in brackets
    ("R1", ["show run\r\n", LISTING, "<R1>"], "<R1>"),
    ("R1", ["show run\r\n", LISTING, "[~R1]"], "[~R1]"),
])
def test_the_answer_ends_only_at_the_prompt(base, reads, prompt):
    output, seen = bc.run_command(ScriptedChannel(base, reads), "show run", time.monotonic() + 5)
    assert seen == prompt
    assert output == LISTING.replace("\r\n", "\n").rstrip("\n")


def test_errors_described_without_the_address_name_the_sessions_device(monkeypatch):
    """Steps after the login (configuration mode in a restore) describe their errors
    without the address at hand; the reply still names the device."""
    monkeypatch.setattr(bc, "_where", "192.0.2.5:22")
    exc = OSError("Timed-out reading channel, data not available.")
    assert bc.describe(exc) == "The device at 192.0.2.5:22 stopped answering"
