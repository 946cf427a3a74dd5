/*
 * Writes a reload signal file beside the database and ties that write to device events, and reads
 * integers out of loosely quoted text. The no-argument triggerSyslogReload resolves the database
 * path and hands it to the path overload. Both overloads catch every std::exception, print two
 * console lines and return false. subscribeSyslogReloadOnDeviceChanges registers one callback that
 * writes the signal for each device event except Removing.
 */
#include "syslog_analytics/reload_signal.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/device_events.hpp"
#include "core/paths.hpp"
#include "syslog_analytics/cells.hpp"
#include "util/console.hpp"

namespace syslog_analytics {

bool triggerSyslogReload() {
  try {
    // getDbPath may throw too; catching here gives the same two console lines and false as a
    // failed write.
    return triggerSyslogReload(core::getDbPath());
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[SERVICE] ⚠️ Error creating reload signal: ") + e.what());
    util::consoleLine("[SERVICE] Device list may not update until next automatic refresh (5 minutes)");
    return false;
  }
}

bool triggerSyslogReload(const std::string& dbPath) {
  try {
    // For a bare file name parent_path is empty, so the signal lands in the working directory.
    const std::string signal = (std::filesystem::path(dbPath).parent_path() / ".syslog_reload_needed").string();
    util::consoleLine("[SERVICE] Triggering syslog service reload via signal file...");
    util::consoleLine("[SERVICE] Database path: " + dbPath);
    util::consoleLine("[SERVICE] Signal file: " + signal);
    {
      // The inner scope closes the stream before the success lines are printed.
      std::ofstream out(signal, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("cannot open: " + signal);
      out << "reload_requested";
      out.flush();
      // A failed flush sets the stream's error state, so a write that did not complete returns
      // false instead of reporting success.
      if (!out) throw std::runtime_error("cannot write: " + signal);
    }
    util::consoleLine("[SERVICE] ✓ Reload signal created successfully");
    util::consoleLine("[SERVICE] ℹ️  Syslog service will reload device list within 10 seconds");
    return true;
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[SERVICE] ⚠️ Error creating reload signal: ") + e.what());
    util::consoleLine("[SERVICE] Device list may not update until next automatic refresh (5 minutes)");
    return false;
  }
}

void subscribeSyslogReloadOnDeviceChanges() {
  core::subscribeToDeviceEvents("syslog reload", [](const core::DeviceEvent& event, core::DeviceEventOutcome&) {
    // Removing runs inside the deletion's transaction; the receiver reads after Removed.
    if (event.kind != core::DeviceEvent::Kind::Removing) triggerSyslogReload();
  });
}

std::int64_t parseIntLenient(std::string_view text, std::int64_t fallback) {
  std::string cleaned;
  cleaned.reserve(text.size());
  // Every quote is removed, not only the ends: "'42'" becomes 42, and "4'2" is passed on as 42.
  for (char c : text)
    if (c != '\'' && c != '"') cleaned += c;
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const auto first = cleaned.find_first_not_of(kBlanks);
  if (first == std::string::npos) return fallback;
  cleaned = cleaned.substr(first, cleaned.find_last_not_of(kBlanks) - first + 1);
  // Compared after trimming and with case kept, so " NULL " gives the fallback but "null" goes on
  // to tryReadInteger.
  if (cleaned == "NULL") return fallback;
  return tryReadInteger(cleaned).value_or(fallback);
}

}  // namespace syslog_analytics
