"""Simulated devices for the bridge-script tests (helpers to run the scripts: bridge_runner)."""
from conftest_devices import sim_device_factory, sim_device, sim_devices  # noqa: F401
