"""Simulated devices and a mail sink for the restore, compare and batch tests."""
from conftest_devices import sim_device_factory, sim_device, sim_devices  # noqa: F401
from jobs_api import mail_sink, sim_fleet  # noqa: F401
