#!/usr/bin/python3
"""Checks that a device accepts a login and shows a prompt.

    netmiko_connect.py --host H --port N --username U --password P --device-type T
                       --timeout S [--protocol ssh|telnet] [--enable-password E]

The device type may be a netmiko type or the text a user typed for the device (mapped).
Reply: {"success": true, "prompt": "R1#"} or {"success": false, "error": text}.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bridge_common as bc  # noqa: E402

DEFAULT_TIMEOUT = 10


def main(argv):
    args = bc.device_args(argv, {}, DEFAULT_TIMEOUT)
    deadline = time.monotonic() + args["timeout"] - 0.5
    device_type = bc.resolve_device_type(args["device_type"], args["protocol"])
    conn = bc.connect(args, device_type, deadline)
    # With an enable password the test also enters privileged mode: a green test means a
    # backup will get as far as the configuration.
    bc.ensure_enable(conn, args["enable_password"])
    _, prompt = bc.run_command(conn, "", deadline)
    return {"success": True, "prompt": prompt}


def failure(text):
    return {"success": False, "error": text}


if __name__ == "__main__":
    bc.run(main, failure, lambda argv: bc.timeout_from(argv, DEFAULT_TIMEOUT))
