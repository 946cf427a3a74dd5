"""The device-type text a user typed, turned into a netmiko type by the scripts that get it
unmapped (batch runs, connection tests)."""
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "python_bridge"))
import device_types  # noqa: E402


@pytest.mark.parametrize("text, expected", [
    ("", "cisco_ios"), ("NULL", "cisco_ios"), ("mikrotik", "cisco_ios"), ("h3c", "cisco_ios"),
    ("Cisco Catalyst 9300 (IOS-XE)", "cisco_xe"), ("Cisco Nexus 9000", "cisco_nxos"),
    ("CISCO", "cisco_ios"), ("aruba", "aruba_os"), ("HPE Aruba", "aruba_os"),
    ("ArubaOS", "cisco_ios"), ("aruba os", "cisco_ios"), ("aruba_os", "cisco_ios"),
    ("Dell", "dell_force10"), ("Dell PowerConnect", "dell_powerconnect"), ("Dell OS10", "dell_os10"),
    ("brocade", "cisco_ios"), ("brocade vyos", "brocade_vyos"), ("vyos", "vyos"),
    ("radware", "rad_etx"), ("ThunderBolt", "a10"), ("LTM", "f5_ltm"),
    ("Palo Alto", "paloalto_panos"), ("terminal server", "terminal_server"),
    ("terminal", "cisco_ios"), ("extreme exos vsp", "extreme_exos"), ("extreme", "extreme_exos"),
    ("HP ProCurve 2920", "hp_procurve"), ("juniper_junos", "juniper_junos"),
])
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
