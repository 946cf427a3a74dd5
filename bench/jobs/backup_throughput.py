#!/usr/bin/python3
"""Backs up N simulated devices in one backup session of the real dashboard and, side by
side, runs the bridge script alone for the same devices one after another. Prints the
devices per minute of each and the engine's overhead per device (the session's time minus
the script runs', divided by N): the rows, files, change summaries and polling around
each script run.

    VELMORA_BUILD_DIR=build /usr/bin/python3 bench/jobs/backup_throughput.py [N]   (default 20)
"""
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "integration"))
sys.path.insert(0, str(ROOT / "tests" / "peers"))
from conftest_devices import device_settings  # noqa: E402
from harness import BIN, login, start_dashboard  # noqa: E402
from inventory import add_device  # noqa: E402
from jobs_api import start_backup, wait_backup  # noqa: E402
from ssh_device import SimulatedDevice, write_settings  # noqa: E402


def script_alone(devices):
    """The bridge script run the way the engine runs it, without the engine."""
    script = BIN / "python_bridge" / "netmiko_backup.py"
    started = time.monotonic()
    for d in devices:
        out = subprocess.run(
            ["/usr/bin/python3", str(script), "--host", d.host, "--port", str(d.port), "--username", d.username,
             "--password", d.password, "--device-type", "cisco_ios", "--backup-type", "running",
             "--timeout", "60", "--protocol", "ssh", "--enable-password", d.enable_password],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False).stdout
        assert b'"success": true' in out, out
    return time.monotonic() - started


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        devices = []
        for i in range(count):
            path = tmp / f"d{i}.json"
            write_settings(path, **device_settings(hostname=f"BENCH-{i + 1:02d}"))
            devices.append(SimulatedDevice(path, host=f"127.0.0.{i + 2}").start())
        (tmp / "programdata").mkdir()
        dash = start_dashboard(tmp / "programdata")
        try:
            admin = login(dash)
            ids = [add_device(admin, dash, sim=d, name=f"BENCH-{i + 1:02d}") for i, d in enumerate(devices)]
            started = time.monotonic()
            reply = start_backup(admin, dash, ids)
            status = wait_backup(admin, dash, reply["backup_id"], timeout=60 * count)
            engine = time.monotonic() - started
            assert status["completed"] == count, status
            alone = script_alone(devices)
        finally:
            dash.stop()
            for d in devices:
                d.stop()
    print(f"{count} devices, running configuration, one after another")
    print(f"  backup session (engine) : {engine:7.2f} s  {count * 60 / engine:7.1f} devices/minute")
    print(f"  bridge script alone     : {alone:7.2f} s  {count * 60 / alone:7.1f} devices/minute")
    print(f"  engine overhead         : {(engine - alone) * 1000 / count:7.1f} ms per device "
          f"({(engine / alone - 1) * 100:+.1f} %)")


if __name__ == "__main__":
    main()
