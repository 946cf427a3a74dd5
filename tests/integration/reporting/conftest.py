"""Simulated devices for the report tests, which fill switches.db with real backups."""
from conftest_devices import sim_device_factory, sim_device, sim_devices  # noqa: F401
from jobs_api import sim_fleet  # noqa: F401
