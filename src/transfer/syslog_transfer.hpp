// Syslog message export and import: the stored messages of switches.db leave as one JSON
// answer (up to 500,000), as parts of 250,000 that the browser fetches one by one, or as a
// zip archive of JSON part files of 50,000 with a manifest, written on the server; they
// come back through one import that takes the whole file or batch after batch.
//
// Contract:
//   - The exports read through connections of their own (opened per request, closed on
//     every path) and read newest first in pages; they never write switches.db.
//   - The two answer-building exports return compact JSON text rather than a document: an
//     answer of 500,000 records as a JSON tree would need several times the memory of its
//     text. The file export holds one page of rows at a time and streams each part file.
//   - The file export writes only under the fixed export folder (`Downloads` in the user
//     profile folder); a save path in the request contributes its last name only, checked
//     as a plain file name. Runs of it are serialised, and bsdtar is started without a shell.
//   - The import writes through this thread's connection to switches.db, each request (or
//     batch) in one immediate transaction; a batch is tried up to three times, each attempt
//     undone whole before the next. The statistics triggers of syslog_messages fire on every
//     insert, so the summary tables stay right.
//   - Every *Reply catches its own errors and answers {"success":false,"error":...}.
// Thread-safe: each call uses its own or this thread's connections.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_fwd.hpp"

namespace transfer {

inline constexpr std::int64_t kSyslogExportMax = 500000;
inline constexpr std::int64_t kSyslogMessagesPerPart = 250000;
inline constexpr std::int64_t kSyslogMessagesPerFile = 50000;

// Parts of `perPart` needed for `total` messages (0 for none).
std::int64_t syslogPartCount(std::int64_t total, std::int64_t perPart);

// The integer of a stored cell's text, read as syslog_analytics::parseIntLenient reads it
// (quotes removed, blank-trimmed; the fallback for empty, "NULL" or anything else).
std::int64_t parseIntLenient(std::string_view text, std::int64_t fallback = 0);

// "syslog_part_007.json" for part 7.
std::string syslogPartFileName(std::int64_t part);

struct SyslogManifest {
  std::string createdAt, rangeType, startDate, endDate;
  std::int64_t totalMessages = 0;
  std::vector<std::string> parts;
};
std::string syslogManifestText(const SyslogManifest& manifest);

// `Downloads` in USERPROFILE (else HOME, else the public profile folder).
std::filesystem::path syslogExportBaseFolder();

std::string exportSyslogMessagesReply(const std::string& body);  // compact JSON text
util::Json syslogExportInfoReply(const std::string& body);
std::string exportSyslogPartReply(const std::string& body);      // compact JSON text
util::Json exportSyslogToFileReply(const std::string& body);
util::Json importSyslogMessagesReply(const std::string& body);

}  // namespace transfer
