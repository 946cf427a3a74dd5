"""Helpers of the settings tests (imported as `settings_helpers`): JSON posts and the syslog
receiver's helpers, loaded from their folder."""
import importlib.util
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("_velmora_syslog_helpers_for_settings",
                                               HERE.parent / "syslog_receiver" / "syslog_helpers.py")
syslog_helpers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(syslog_helpers)


def post(session, url, body):
    return session.post(url, json=body, timeout=30).json()


def add_filter(session, url, filter_string, match_type="contains", case_sensitive=False, description=""):
    return post(session, url + "/api/syslog/filters", {"filter_string": filter_string, "description": description,
                                                      "match_type": match_type, "case_sensitive": case_sensitive})
