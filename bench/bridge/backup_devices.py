#!/usr/bin/python3
"""Backs up N simulated devices one after another, as a backup session does, with our
netmiko_backup.py and, side by side, with a plain netmiko session at its default pace.

    /usr/bin/python3 bench/bridge/backup_devices.py [N]     (default 20)
"""
import json
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "integration"))
from conftest_devices import device_settings  # noqa: E402
from ssh_device import SimulatedDevice, write_settings  # noqa: E402

PLAIN = """
import sys
from netmiko import ConnectHandler
c = ConnectHandler(device_type="cisco_ios", host="127.0.0.1", port=int(sys.argv[1]),
                   username=sys.argv[2], password=sys.argv[3], secret=sys.argv[4])
c.enable()
out = c.send_command("show running-config")
c.disconnect()
print(len(out))
"""


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    with tempfile.TemporaryDirectory() as tmp:
        devices = []
        for i in range(1, count + 1):
            path = pathlib.Path(tmp) / f"d{i}.json"
            write_settings(path, **device_settings(hostname=f"SIM-{i:02d}"))
            devices.append(SimulatedDevice(path).start())
        try:
            ours = time.monotonic()
            for d in devices:
                out = subprocess.run(
                    ["/usr/bin/python3", str(ROOT / "python_bridge" / "netmiko_backup.py"),
                     "--host", "127.0.0.1", "--port", str(d.port), "--username", d.username,
                     "--password", d.password, "--device-type", "cisco_ios",
                     "--backup-type", "running", "--timeout", "60", "--protocol", "ssh",
                     "--enable-password", d.enable_password],
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False).stdout
                assert json.loads(out)["success"], out
            ours = time.monotonic() - ours
            plain = time.monotonic()
            for d in devices:
                subprocess.run(["/usr/bin/python3", "-c", PLAIN, str(d.port), d.username,
                                d.password, d.enable_password], check=True,
                               stdout=subprocess.DEVNULL)
            plain = time.monotonic() - plain
        finally:
            for d in devices:
                d.stop()
    print(f"{count} devices, running configuration, one after another")
    print(f"  netmiko_backup.py         {ours:6.1f} s  ({ours / count:.2f} s per device)")
    print(f"  netmiko at default pace   {plain:6.1f} s  ({plain / count:.2f} s per device)")
    print(f"  ratio                     {plain / ours:6.1f}x")


if __name__ == "__main__":
    main()
