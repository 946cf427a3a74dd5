// Applies a system restore that the system-backup route scheduled for the next start.
//
// The marker ".pending_restore" in the data folder names a zip archive in
// "Backups/system"; its top-level files replace their namesakes in the data folder, each
// old file first copied to "<name>.pre-restore". A failure rolls every replaced file back.
// The marker is consumed whatever the outcome, so a restore is attempted once. Runs on the
// main thread before any database is opened; never throws.
#pragma once

#include <filesystem>

namespace core {

void applyPendingSystemRestore(const std::filesystem::path& dataFolder);

}  // namespace core
