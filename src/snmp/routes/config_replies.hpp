// The answers of the SNMP settings routes: the poller-wide settings file (snmp_config.json
// beside the program), the settings test against one address, the engine's debug switch,
// the overview counts, the manual device synchronisation and the two diagnostic views.
//
// Contract: every function catches its own errors and answers {"success": false, "error":
// message}; nothing throws. Secrets never leave in clear: the read and write communities
// and the two v3 pass phrases of the settings file are answered as "********" when set, and
// a "********" sent back keeps the stored value. The settings file is written with its
// secrets in the stored-secret form (owner-only). The settings test runs its SNMP request
// on the calling thread (about 3 s at most). Thread-safe.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/json_fwd.hpp"

namespace snmp::routes {

inline constexpr const char* kMasked = "********";

// GET /api/snmp/config: the file's document, or the eight-key default when there is no file.
util::Json snmpConfigReply();
util::Json snmpConfigReplyFrom(const std::filesystem::path& path);
// The default answered while no settings file exists (not written to disk).
util::Json snmpConfigDefault();
// POST /api/snmp/config: stores the body, applies it to every monitored device, reloads
// the poller's settings and the trap receiver's v3 credentials.
util::Json saveSnmpConfigReply(std::string_view body);
// A posted settings document with every "********" secret replaced by the stored value
// (from `stored`, the current document; an absent or non-text stored value gives "").
util::Json unmaskSecrets(util::Json posted, const util::Json& stored);
// The document with every non-empty secret replaced by "********" (stored forms decrypted
// first, so an encrypted empty text still reads as empty).
util::Json maskConfigSecrets(util::Json document);

// POST /api/snmp/test-config.
util::Json testConfigReply(std::string_view body);

// GET and POST /api/snmp/debug.
util::Json debugStatusReply();
util::Json setDebugReply(std::string_view body);

// GET /api/snmp/stats, POST /api/snmp/sync-all, GET /api/debug/last-add,
// GET /api/debug/snmp-status.
util::Json statsReply();
util::Json syncAllReply();
util::Json lastAddDebugReply();
util::Json snmpStatusDebugReply();

}  // namespace snmp::routes
