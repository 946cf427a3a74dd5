import pytest

from syslog_helpers import start_receiver


@pytest.fixture
def receiver(program_data):
    """The receiver on a fresh data folder and a free loopback port, stopped after the test."""
    r = start_receiver(program_data)
    yield r
    r.program.stop()
