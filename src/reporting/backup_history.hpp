// One page of the backup history: the backups of the last N days, newest first, filtered by
// outcome or status and by device name, with derived type, change flag, file size and
// whether the files are still on disk, and the recorded reason of a failure ("failureReason",
// the last key of an entry). Devices excluded from backups are left out.
// Reads switches.db through the calling thread's connection; writes nothing. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "util/json_fwd.hpp"

namespace reporting {

// {"success":true,"backups":[...],"total","successCount","failedCount","page","pageSize",
// "totalPages"}, or {"success":false,"error":...}. Never throws.
util::Json getBackupHistory(double days, const std::string& deviceName, const std::string& status,
                            std::int64_t page, std::int64_t pageSize);

// The same document as compact JSON text (what the route sends), written without building
// the tree first.
std::string backupHistoryText(double days, const std::string& deviceName, const std::string& status,
                              std::int64_t page, std::int64_t pageSize);

// Helpers exposed for tests.
std::string formatFileSize(std::int64_t bytes);  // "-", "N B", "N KB", "N MB"
bool summaryHasChanges(const std::string& changes);

}  // namespace reporting
