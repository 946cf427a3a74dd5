"""Fixtures shared by every black-box test; the helpers live in harness.py."""
import pytest

from harness import *  # noqa: F401,F403  (re-exported for older imports)
from harness import login, start_dashboard


@pytest.fixture
def program_data(tmp_path):
    """A temporary PROGRAMDATA; the data folder is program_data / 'Velmora'."""
    root = tmp_path / "programdata"
    root.mkdir()
    return root


@pytest.fixture
def dashboard(program_data):
    """A dashboard on a fresh data folder, stopped after the test."""
    d = start_dashboard(program_data)
    yield d
    d.stop()


@pytest.fixture
def admin(dashboard):
    """A session of the built-in administrator on the `dashboard` fixture."""
    return login(dashboard)
