#!/usr/bin/python3
"""Runs a list of commands on a device in one session and returns the whole dialogue.

    netmiko_batch.py --host H --port N --username U --password P --device-type T
                     --commands BASE64 --timeout S [--enable-password E] [--protocol P]

--commands is the Base64 of the commands joined by line feeds; blank lines are skipped.
The device type may be a netmiko type or the text stored for the device (it is mapped).
--protocol is optional: "telnet" selects telnet, otherwise SSH is used, except that a
device type ending in "_telnet" or, without --protocol, port 23 means telnet.

Each command's answer is kept as the device showed it, after the prompt and the command:
    R1#show clock
    *10:15:30.123 UTC Mon Mar 3 2025
A command the device refuses does not stop the run; its error is part of the output, and
the command with the device's error line is listed in "refused".
Reply: {"success": true, "output": text, "refused": [{"command": text, "error": text}]}
or {"success": false, "error": text}.
"""
import base64
import binascii
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bridge_common as bc  # noqa: E402

DEFAULT_TIMEOUT = 60


def decode_commands(text):
    try:
        raw = base64.b64decode(text.strip(), validate=True)
    except (binascii.Error, ValueError):
        raise bc.UsageError("--commands is not valid Base64")
    commands = [c.strip() for c in raw.decode("utf-8", "replace").splitlines()]
    commands = [c for c in commands if c]
    if not commands:
        raise bc.UsageError("--commands holds no command")
    return commands


def main(argv):
    args = bc.device_args(argv, {"--commands": ("text", None),
                                 "--protocol": ("text", "")}, DEFAULT_TIMEOUT)
    commands = decode_commands(args["commands"])
    protocol = args["protocol"]
    if not protocol:
        protocol = "telnet" if args["port"] == 23 else "ssh"
    deadline = time.monotonic() + args["timeout"] - 1
    device_type = bc.resolve_device_type(args["device_type"], protocol)
    conn = bc.connect(args, device_type, deadline)
    bc.ensure_enable(conn, args["enable_password"])
    _, prompt = bc.run_command(conn, "", deadline)
    lines = []
    refused = []
    for command in commands:
        output, next_prompt = bc.run_command(conn, command, deadline, answer_defaults=True)
        lines.append(prompt + command)
        output = output.strip("\n")
        error = bc.rejection(output)
        if error:
            refused.append({"command": command, "error": error})
        if output:
            lines += [output, ""]
        prompt = next_prompt or prompt
        words = command.split()
        if len(words) == 2 and words[0] == "hostname":
            conn.base_prompt = words[1]
    return {"success": True, "output": "\n".join(lines).rstrip("\n") + "\n", "refused": refused}


def failure(text):
    return {"success": False, "error": text}


if __name__ == "__main__":
    bc.run(main, failure, lambda argv: bc.timeout_from(argv, DEFAULT_TIMEOUT))
