// Writing email_config.json: what the mail settings page, the settings export and the
// settings import read and write. (loadEmailConfig in email_config.hpp is the reading side
// the senders use.)
//
// Contract: the SMTP password is stored through the secret codec (encodeSecret) and never
// leaves through these functions: the browser view drops it, the export masks it as
// kMaskedPassword, and a masked or empty password sent back keeps the stored one. The file
// is replaced atomically (temporary file + rename) with mode 0600, so a reader on another
// thread sees the old or the new settings, never half of them. Keys the functions do not
// touch stay in their places; new keys go at the end. Functions throw std::exception with a
// message for the route's catch-all; the file is left as it was when they do.
// Not synchronised: two saves at the same time each write a whole file, the later wins.
#pragma once

#include "util/json_fwd.hpp"

namespace mail {

// The defaults the settings page shows before anything was saved (no password).
util::Json defaultEmailSettings();

// The stored settings without "password", or the defaults when there is no file.
util::Json readEmailSettingsForBrowser();

// Merges a posted settings object into the file: the required keys smtp_server, smtp_port,
// security, username, from_address, to_addresses, source_description,
// notifications_enabled and backup_notify ("key not found: <key>" when one is missing),
// use_tls from security, the optional switches and tls_verify when present, and the
// password only when it is a non-empty string other than the mask.
void saveEmailSettings(const util::Json& body);

// The whole stored object for a settings export, with a stored password masked; {} when
// there is no file.
util::Json exportEmailSettings();
// Replaces the file with an exported object. A masked, missing or empty password keeps the
// stored one; a plain one is stored encoded. Throws when `settings` is not an object.
void importEmailSettings(const util::Json& settings);

// Writes `settings` as compact JSON, atomically, mode 0600.
void writeEmailSettingsFile(const util::Json& settings);

}  // namespace mail
