"""Simulated devices for the transfer tests."""
from conftest_devices import sim_device_factory, sim_device, sim_devices  # noqa: F401
