import pytest

from analytics_helpers import Stack


@pytest.fixture
def stack(program_data):
    """The dashboard, then the syslog receiver on the same data folder, and an admin session."""
    s = Stack(program_data)
    yield s
    s.close()
