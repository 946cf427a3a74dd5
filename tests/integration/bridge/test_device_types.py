"""The device-type text a user typed, turned into a netmiko type by the scripts that get it
unmapped (batch runs, connection tests)."""
import json
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "python_bridge"))
import device_types  # noqa: E402


CASES = json.loads((pathlib.Path(__file__).resolve().parents[2] / "unit" / "jobs" / "device_type_cases.json")
                   .read_text(encoding="utf-8"))


# The same cases as the dashboard's table (tests/unit/jobs/device_type_map_test.cpp): the
# scripts map the text they get unmapped exactly as the dashboard maps the rest.
@pytest.mark.parametrize("text, expected", CASES)
def test_map_device_type(text, expected):
    assert device_types.map_device_type(text) == expected


@pytest.mark.parametrize("device_type, which, command", [
    ("cisco_ios", "running", "show running-config"),
    ("cisco_ios_telnet", "startup", "show startup-config"),
    ("hp_comware", "startup", "display saved-configuration"),
    ("juniper_junos", "startup", "show configuration | display set"),
])
def test_config_command(device_type, which, command):
    assert device_types.config_command(device_type, which) == command
