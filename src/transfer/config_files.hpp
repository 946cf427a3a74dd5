// Exporting the configuration files that device backups stored, and importing them back.
//
// Contract:
//   - The JSON export carries each file's bytes in Base64; the zip export is written by
//     bsdtar (argument vector) into "<data folder>/Backups/exports" under the file name of the
//     requested path only: a request never chooses where on the machine a file is written.
//   - The import writes only below the import folder ("backups" beside the program). Device
//     names and file names from the document are sanitised; a name that would still leave its
//     folder (".", "..", a folder part, an absolute name, a link out) is refused and counted
//     under errors, and the other files are still written. Files are replaced atomically.
//   - Each *Reply catches its own errors and returns the JSON answer.
// Thread-safe: no shared state besides the files themselves.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/json_fwd.hpp"

namespace transfer {

// Device folder of the zip export: space, "/" and "\" become "_".
std::string safeDeviceName(std::string_view name);
// Device folder of the import: / \ : * ? " < > | become "_".
std::string importSafeDeviceName(std::string_view name);
// The imported file's name: `filename` alone without a timestamp, else
// file_type_yyyyMMdd_HHmmss_filename (a "T" or, failing that, a space separates date and time).
std::string importFileName(std::string_view fileType, std::string_view timestamp, std::string_view filename);

std::filesystem::path configImportFolder();  // <program folder>/backups
std::filesystem::path configExportFolder();  // <data folder>/Backups/exports

util::Json exportConfigFilesReply(const std::string& body);
util::Json exportConfigFilesToPathReply(const std::string& body);
util::Json importConfigFilesReply(const std::string& body);

}  // namespace transfer
