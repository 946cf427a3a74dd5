#!/usr/bin/python3
"""Fetches a device's running or saved configuration.

    netmiko_backup.py --host H --port N --username U --password P --device-type T
                      --backup-type running|startup --timeout S --protocol ssh|telnet
                      [--enable-password E]

Reply: {"success": true, "config": text, "lines": n} or {"success": false, "error": text}.
The configuration is the device's listing as it stands, without the command echo and the
prompt (and, for the saved one, without IOS's "Using N out of M bytes" size line); the
dashboard's normaliser drops the other volatile header lines when comparing.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bridge_common as bc  # noqa: E402
import device_types  # noqa: E402

DEFAULT_TIMEOUT = 60


def main(argv):
    args = bc.device_args(argv, {"--backup-type": ("text", None)}, DEFAULT_TIMEOUT)
    which = args["backup_type"].strip().lower()
    if which not in ("running", "startup"):
        raise bc.UsageError(f"--backup-type must be running or startup, not '{args['backup_type']}'")
    deadline = time.monotonic() + args["timeout"] - 1
    device_type = bc.resolve_device_type(args["device_type"], args["protocol"])
    conn = bc.connect(args, device_type, deadline)
    privileged = bc.ensure_enable(conn, args["enable_password"])
    command = device_types.config_command(device_type, which)
    output, prompt = bc.run_command(conn, command, deadline)
    refused = bc.rejection(output)
    if refused:
        hint = ""
        if not privileged and prompt.endswith(">"):
            hint = " (the session is not in privileged mode; set the device's enable password)"
        raise bc.BridgeError(f"The device refused '{command}': {refused}{hint}")
    config = output.strip("\n")
    if which == "startup":
        # "Using 1234 out of 262144 bytes" changes with every save; it is not configuration
        # and would show up as a change when two backups are compared.
        config = re.sub(r"\AUsing \d+ out of \d+ bytes\n", "", config)
    if not config.strip():
        raise bc.BridgeError(f"The device returned no configuration for '{command}'")
    if "not present" in config.split("\n")[0] and len(config.split("\n")) <= 2:
        raise bc.BridgeError(f"The device has no {which} configuration: {config.strip()}")
    config += "\n"
    return {"success": True, "config": config, "lines": config.count("\n")}


def failure(text):
    return {"success": False, "error": text}


if __name__ == "__main__":
    bc.run(main, failure, lambda argv: bc.timeout_from(argv, DEFAULT_TIMEOUT))
