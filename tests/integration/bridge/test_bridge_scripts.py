"""The bridge scripts against the simulated device, run as the dashboard runs them.

Every reply is read the strictest way a dashboard reader does (the whole output as one
JSON object), so a stray warning or log line fails the test."""
import time

import pytest

from bridge_runner import backup_argv, batch_argv, connect_argv, restore_argv, run_bridge


def backup(device, kind="running", **kw):
    return run_bridge("netmiko_backup.py", backup_argv(device, kind, **kw))


@pytest.mark.parametrize("protocol", ["ssh", "telnet"])
def test_backup_returns_running_and_startup_config(sim_device_factory, protocol):
    device = sim_device_factory(protocol=protocol)
    running = backup(device, "running", protocol=protocol)
    startup = backup(device, "startup", protocol=protocol)

    assert running.code == 0 and startup.code == 0, running.output + startup.output
    config = running.reply["config"]
    assert " description office\n" in config and "(saved)" not in config
    assert config.rstrip().endswith("end")
    assert "show running-config" not in config and "R1#" not in config
    assert running.reply["lines"] == config.count("\n")
    saved = startup.reply["config"]
    assert " description office (saved)\n" in saved
    assert not saved.startswith("Using "), "the size line of the saved listing is dropped"
    assert list(running.reply) == ["success", "config", "lines"]


def test_backup_sees_a_configuration_changed_between_runs(sim_device):
    first = backup(sim_device).reply["config"]
    sim_device.update(running_config=sim_device.running_config.replace(
        "logging host 192.0.2.10", "logging host 192.0.2.99"))
    second = backup(sim_device).reply["config"]
    assert "192.0.2.10" in first and "192.0.2.99" in second


@pytest.mark.parametrize("settings, enable, expected", [
    ({"privileged_login": True, "enable_password": None}, None, None),
    ({}, "En4ble-pw", None),
    ({}, "wrong-enable", "The device refused the enable password"),
    ({}, None, "not in privileged mode"),
])
def test_backup_enable_mode(sim_device_factory, settings, enable, expected):
    device = sim_device_factory(**settings)
    argv = backup_argv(device)
    if "--enable-password" in argv:
        del argv[argv.index("--enable-password"):]
    if enable:
        argv += ["--enable-password", enable]
    run = run_bridge("netmiko_backup.py", argv)
    if expected is None:
        assert run.code == 0 and "interface GigabitEthernet0/1" in run.reply["config"]
    else:
        assert run.code == 1 and run.reply == {"success": False, "error": run.reply["error"]}
        assert expected in run.reply["error"]
        assert "wrong-enable" not in run.output


SCRIPTS = {
    "netmiko_backup.py": lambda d, **kw: backup_argv(d, **kw),
    "netmiko_restore.py": lambda d, **kw: restore_argv(d, "/nonexistent-never-read", **kw),
    "netmiko_batch.py": lambda d, **kw: batch_argv(d, ["show clock"], **kw),
    "netmiko_connect.py": lambda d, **kw: connect_argv(d, **kw),
}


@pytest.mark.parametrize("script", sorted(SCRIPTS))
def test_wrong_password_and_closed_port_fail_with_one_json_reply(sim_device, script, tmp_path):
    argv_of = SCRIPTS[script]
    if script == "netmiko_restore.py":
        cfg = tmp_path / "cfg.txt"
        cfg.write_text("hostname R1\n")
        argv_of = lambda d, **kw: restore_argv(d, cfg, **kw)  # noqa: E731

    wrong = run_bridge(script, argv_of(sim_device, password="Not-the-pw1"))
    assert wrong.code == 1
    assert wrong.reply["success"] is False
    assert "Authentication failed for user 'admin'" in wrong.reply["error"]
    assert "Not-the-pw1" not in wrong.output and "En4ble-pw" not in wrong.output
    if script == "netmiko_restore.py":
        assert wrong.reply["message"] == "Restore failed"

    sim_device.stop()
    closed = run_bridge(script, argv_of(sim_device))
    assert closed.code == 1
    assert closed.reply["success"] is False
    assert f"Connection refused by 127.0.0.1:{sim_device.port}" == closed.reply["error"]


def test_backup_output_then_restore_to_another_device_changes_its_running_config(
        sim_device_factory, tmp_path):
    source = sim_device_factory(hostname="R1")
    target = sim_device_factory(
        hostname="R1", running_config="!\nhostname R1\n!\ninterface GigabitEthernet0/2\n"
                                      " description old text\n!\nbanner motd ^C\nOld banner\n"
                                      "^C\n!\nend\n",
        startup_config="!\nhostname R1\n!\nend\n")
    saved = tmp_path / "R1_20250101_093000_running-config.txt"
    saved.write_text(backup(source).reply["config"])

    run = run_bridge("netmiko_restore.py", restore_argv(target, saved))

    assert run.code == 0, run.output
    assert run.reply["success"] is True and "running configuration" in run.reply["message"]
    running = target.running_config
    assert "interface GigabitEthernet0/1\n description uplink to core\n switchport mode trunk" in running
    assert " description office\n" in running and "old text" not in running
    assert " shutdown" in running and "logging host 192.0.2.10" in running
    assert "Building configuration" not in running and "Current configuration" not in running
    assert "banner motd ^C\nAuthorized access only\n^C\n" in running and "Old banner" not in running
    assert target.startup_config == "!\nhostname R1\n!\nend\n", "running target leaves startup alone"


def test_restore_keeps_a_banners_text_whole(sim_device_factory, tmp_path):
    """Lines that would be skipped as comments or blanks elsewhere are banner text here."""
    target = sim_device_factory(hostname="R1", running_config="!\nhostname R1\n!\nend\n")
    body = "#######################\n# Authorized use only #\n\n! logged\n#######################\n"
    cfg = tmp_path / "cfg.txt"
    cfg.write_text(f"hostname R1\n!\nbanner motd ^C\n{body}^C\n!\nlogging host 192.0.2.7\nend\n")

    run = run_bridge("netmiko_restore.py", restore_argv(target, cfg))

    assert run.code == 0, run.output
    assert f"banner motd ^C\n{body}^C\n" in target.running_config
    assert "logging host 192.0.2.7" in target.running_config


@pytest.mark.parametrize("protocol", ["ssh", "telnet"])
def test_restore_to_startup_also_saves(sim_device_factory, tmp_path, protocol):
    sim_device = sim_device_factory(protocol=protocol)
    cfg = tmp_path / "cfg.txt"
    cfg.write_text("hostname R2\ninterface GigabitEthernet0/3\n description restored\n"
                   "logging host 192.0.2.55\n")

    run = run_bridge("netmiko_restore.py",
                     restore_argv(sim_device, cfg, target="startup", protocol=protocol))

    assert run.code == 0, run.output
    assert "startup configuration" in run.reply["message"]
    assert sim_device.hostname == "R2"
    for text in (sim_device.running_config, sim_device.startup_config):
        assert "interface GigabitEthernet0/3\n description restored" in text
        assert "logging host 192.0.2.55" in text
        assert "hostname R2" in text and "hostname R1" not in text


def test_restore_with_a_refused_line_fails_and_saves_nothing(sim_device_factory, tmp_path):
    device = sim_device_factory(rejected_config_lines=["^bogus"])
    before_startup = device.startup_config
    cfg = tmp_path / "cfg.txt"
    cfg.write_text("logging host 192.0.2.77\nbogus command here\nntp server 192.0.2.1\n")

    run = run_bridge("netmiko_restore.py", restore_argv(device, cfg, target="startup"))

    assert run.code == 1
    reply = run.reply
    assert reply["success"] is False and reply["message"] == "Restore failed"
    assert "refused 1 of 3" in reply["error"] and "'bogus command here'" in reply["error"]
    assert "% Invalid input detected" in reply["error"]
    assert "logging host 192.0.2.77" in device.running_config
    assert "ntp server 192.0.2.1" in device.running_config
    assert device.startup_config == before_startup


def test_batch_returns_each_command_with_its_answer(sim_device_factory):
    device = sim_device_factory(commands={"show inventory": 'NAME: "Chassis", PID: SIM-24'})
    run = run_bridge("netmiko_batch.py", batch_argv(
        device, ["show clock", "", "show inventory", "show running-config | include vlan"],
        device_type="Cisco Catalyst 2960"))  # the stored text, mapped by the script

    assert run.code == 0, run.output
    out = run.reply["output"]
    assert list(run.reply) == ["success", "output", "refused"] and run.reply["refused"] == []
    clock = out.index("R1#show clock\n*")
    inventory = out.index('R1#show inventory\nNAME: "Chassis", PID: SIM-24')
    grep = out.index("R1#show running-config | include vlan\n switchport access vlan 20")
    assert clock < inventory < grep


def test_batch_configures_and_saves_and_keeps_refused_commands_in_the_output(sim_device):
    run = run_bridge("netmiko_batch.py", batch_argv(sim_device, [
        "configure terminal", "interface GigabitEthernet0/9", "description from batch", "end",
        "copy running-config startup-config", "show bogus"]))

    assert run.code == 0, run.output
    out = run.reply["output"]
    assert "R1(config-if)#description from batch" in out
    assert "Destination filename [startup-config]?" in out and "[OK]" in out
    assert "R1#show bogus\n" in out and "% Invalid input detected at '^' marker." in out
    assert run.reply["refused"] == [
        {"command": "show bogus", "error": "% Invalid input detected at '^' marker."}]
    assert "interface GigabitEthernet0/9\n description from batch" in sim_device.startup_config


def test_connect_reports_the_prompt_despite_odd_passwords_and_banners(sim_device_factory):
    device = sim_device_factory(password='-starts"with dash', privileged_login=True,
                                banner="#### Authorized access only > R1# ####\n\nR1>")
    run = run_bridge("netmiko_connect.py", connect_argv(device, device_type="Cisco IOS"))
    assert run.code == 0, run.output
    assert run.reply == {"success": True, "prompt": "R1#"}


def test_several_devices_answer_on_their_own_ports(sim_devices):
    devices = sim_devices(3)
    names = [run_bridge("netmiko_connect.py", connect_argv(d)).reply["prompt"] for d in devices]
    assert names == ["SIM-01>", "SIM-02>", "SIM-03>"]


def test_time_limit_answers_before_the_dashboard_would_give_up(sim_device_factory):
    device = sim_device_factory(command_delay=30)
    argv = backup_argv(device)
    argv[argv.index("--timeout") + 1] = 3
    started = time.monotonic()
    run = run_bridge("netmiko_backup.py", argv)
    assert time.monotonic() - started < 10
    assert run.code == 1
    assert run.reply["error"].startswith("Timed out after 3 s while ")


@pytest.mark.parametrize("script, change, code, expected", [
    ("netmiko_backup.py", ("--backup-type", "both"), 2, "--backup-type must be running or startup"),
    ("netmiko_backup.py", ("--port", "twenty"), 2, "--port needs a whole number"),
    ("netmiko_restore.py", ("--restore-target", "flash"), 2, "--restore-target must be"),
    ("netmiko_batch.py", ("--commands", "%%%"), 2, "--commands is not valid Base64"),
    ("netmiko_connect.py", ("--verbose", "1"), 2, "Unknown argument: --verbose"),
    ("netmiko_connect.py", ("--device-type", "cisco_ftd"), 1, "not supported by the installed netmiko"),
])
def test_bad_command_lines_are_answered_in_json(sim_device, script, change, code, expected):
    argv = SCRIPTS[script](sim_device)
    flag, value = change
    if flag in argv:
        argv[argv.index(flag) + 1] = value
    else:
        argv += [flag, value]
    run = run_bridge(script, argv)
    assert run.code == code
    assert run.reply["success"] is False and expected in run.reply["error"]


def test_refused_command_reports_the_device_error(sim_device_factory):
    device = sim_device_factory(privileged_login=True, startup_config="")
    run = backup(device, "startup")
    assert run.code == 1
    assert "startup-config is not present" in run.reply["error"]



# Devices that behave unlike the plain simulated one, as other makes and models do. Every
# script must get through each conversation netmiko's own reading accepts.
BEHAVIOURS = {
    "prompt right after the hidden enable password": dict(settings={"enable_prompt_inline": True}),
    "prompt followed by a space": dict(settings={"prompt_suffix": " "}),
    "slow device, output cut mid-line": dict(settings={"chunk_delay": 0.1}),
    "banner lines that look like prompts": dict(
        settings={"banner": "R1>\nR1#\n#### R1 ####\nR1(config)#\n"}),
    "pager that stays on": dict(settings={"ignore_terminal_length": True}),
    "telnet": dict(protocol="telnet"),
    "telnet, prompt right after the enable password": dict(
        protocol="telnet", settings={"enable_prompt_inline": True}),
}


def _restore_file(tmp_path):
    cfg = tmp_path / "restore.txt"
    cfg.write_text("hostname R1\n!\nlogging host 192.0.2.99\nntp server 192.0.2.1\nend\n")
    return cfg


def _check_script_reply(script, device, run):
    assert run.code == 0, run.output
    reply = run.reply
    if script == "netmiko_backup.py":
        config = reply["config"]
        assert config.startswith("Building configuration...\n\nCurrent configuration : ")
        assert config.endswith("bytes\n" + device.running_config), config
        assert reply["lines"] == config.count("\n")
    elif script == "netmiko_restore.py":
        assert reply["success"] is True
        assert "logging host 192.0.2.99" in device.running_config
        assert "ntp server 192.0.2.1" in device.running_config
    elif script == "netmiko_batch.py":
        out = reply["output"]
        assert out.startswith("R1#show clock\n*"), out
        assert "R1#show running-config | include vlan\n switchport access vlan 20\n" in out
        assert "R1#show running-config\n" in out and "More" not in out
        assert reply["refused"] == []
    else:
        assert reply == {"success": True, "prompt": "R1#"}


def _argv_for(script, device, protocol, tmp_path):
    if script == "netmiko_backup.py":
        return backup_argv(device, protocol=protocol)
    if script == "netmiko_restore.py":
        return restore_argv(device, _restore_file(tmp_path), protocol=protocol)
    if script == "netmiko_batch.py":
        return batch_argv(device, ["show clock", "show running-config | include vlan",
                                   "show running-config"], protocol=protocol)
    return connect_argv(device, with_enable=True, protocol=protocol)


@pytest.mark.parametrize("behaviour", sorted(BEHAVIOURS))
@pytest.mark.parametrize("script", sorted(SCRIPTS))
def test_every_script_gets_through_each_device_behaviour(sim_device_factory, tmp_path,
                                                         script, behaviour):
    case = BEHAVIOURS[behaviour]
    protocol = case.get("protocol", "ssh")
    device = sim_device_factory(protocol=protocol, **case.get("settings", {}))
    started = time.monotonic()
    run = run_bridge(script, _argv_for(script, device, protocol, tmp_path))
    _check_script_reply(script, device, run)
    assert time.monotonic() - started < 20, "a conversation that ends only at a time-out"


@pytest.mark.parametrize("inline", [False, True])
@pytest.mark.parametrize("script", sorted(SCRIPTS))
def test_a_wrong_enable_password_is_reported_by_every_script(sim_device_factory, tmp_path,
                                                             script, inline):
    """The device asks again after the wrong password; the script must not wait for a
    prompt that never comes, nor type the password twice."""
    device = sim_device_factory(enable_prompt_inline=inline)
    argv = _argv_for(script, device, "ssh", tmp_path)
    argv[argv.index("--enable-password") + 1] = "Wrong-enable"
    started = time.monotonic()
    run = run_bridge(script, argv)
    assert run.code == 1, run.output
    assert "The device refused the enable password" in run.reply["error"]
    assert "Wrong-enable" not in run.output
    assert time.monotonic() - started < 15
