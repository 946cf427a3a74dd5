// Comparisons of stored configurations that the backup pages ask for.
//
// getBackupChangesDetail: one backup against the previous backup of its device (the one with
// the latest timestamp among its smaller ids), section by section (config_sections.hpp),
// running files first, then startup files.
// compareConfigLines: distinct-line statistics of two texts (hash sets; trimmed, non-blank).
// getBackupCompare: two backups' files side by side with their line statistics.
//
// They read switches.db through the calling thread's connection and the configuration files
// at their stored paths; they write nothing. Never throw: failures are documents
// {"success":false,"error":...}. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/json_fwd.hpp"

namespace reporting {

// Compact JSON text {"success":true,"diff":[...]} or a failure document: a comparison of two
// large configurations is written straight as text, several times faster than a document.
std::string getBackupChangesDetail(std::int64_t backupId);
// {"added","removed","changed","total_old_lines","total_new_lines"}
util::Json compareConfigLines(std::string_view oldText, std::string_view newText);
// The ids as the request gave them (bound as text); configType "startup" picks the startup
// files, anything else the running files.
// A stored configuration file whole, byte for byte; throws "cannot open: " + path.
std::string readConfigFile(const std::string& path);
util::Json getBackupCompare(const std::string& backup1Id, const std::string& backup2Id, const std::string& configType);

}  // namespace reporting
