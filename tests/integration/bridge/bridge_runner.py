"""Runs the bridge scripts the way the dashboard does: /usr/bin/python3, one argument vector
(no shell), standard error merged into standard output, standard input closed; and builds
their command lines in the dashboard's order."""
import base64
import json
import pathlib
import subprocess

BRIDGE = pathlib.Path(__file__).resolve().parents[3] / "python_bridge"
PYTHON = "/usr/bin/python3"


class Run:
    def __init__(self, code, output):
        self.code = code
        self.output = output

    @property
    def reply(self):
        """The whole output parsed as one JSON object (the strictest reader's way)."""
        return json.loads(self.output)


def run_bridge(script, argv, timeout=90):
    proc = subprocess.run([PYTHON, str(BRIDGE / script)] + [str(a) for a in argv],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout)
    return Run(proc.returncode, proc.stdout.decode("utf-8"))


def device_argv(device, password=None, device_type="cisco_ios"):
    """--host .. --device-type for a simulated device, in the dashboard's order."""
    return ["--host", "127.0.0.1", "--port", device.port, "--username", device.username,
            "--password", device.password if password is None else password,
            "--device-type", device_type]


def enable_argv(device):
    return ["--enable-password", device.enable_password] if device.enable_password else []


def backup_argv(device, kind="running", protocol="ssh", **kw):
    return (device_argv(device, **kw) + ["--backup-type", kind, "--timeout", 60,
                                         "--protocol", protocol] + enable_argv(device))


def restore_argv(device, config_file, target=None, protocol="ssh", **kw):
    argv = (device_argv(device, **kw) + ["--config-file", config_file, "--timeout", 120,
                                         "--protocol", protocol] + enable_argv(device))
    return argv + (["--restore-target", target] if target else [])


def batch_argv(device, commands, protocol=None, **kw):
    encoded = base64.b64encode("\n".join(commands).encode()).decode()
    return (device_argv(device, **kw) + ["--commands", encoded, "--timeout", 60]
            + enable_argv(device) + (["--protocol", protocol] if protocol else []))


def connect_argv(device, with_enable=False, protocol=None, **kw):
    argv = device_argv(device, **kw) + ["--timeout", 10]
    argv += ["--protocol", protocol] if protocol else []
    return argv + (enable_argv(device) if with_enable else [])
