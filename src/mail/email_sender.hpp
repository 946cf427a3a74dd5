// Sending one HTML mail: the settings check, the copy in email_logs, and the SMTP dialogue
// from MAIL FROM to QUIT over a connection of smtpConnect.
//
// Contract: sendEmail never throws; every failure is an EmailSendResult with success false
// and the failure text. It runs synchronously on the caller's thread, opens one fresh
// connection per call and closes it on every path. The copy of the mail is written before
// the server is contacted, so it exists whatever the outcome; a copy that cannot be written
// is only warned about. Thread-safe: concurrent calls share nothing (two mails with the same
// subject in the same second write the same copy names; the later one wins).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "mail/email_config.hpp"

namespace mail {

struct EmailSendResult {
  bool success = false;
  std::string message;  // empty on success, else the failure text
};

// An empty recipient list means the configured toAddresses.
EmailSendResult sendEmail(const EmailConfig& config, const std::vector<std::string>& recipients,
                          const std::string& subject, const std::string& htmlBody);

// "email_" yyyyMMdd "_" HHmmss "_" and the subject with blanks, "/", "\" and ":" made "_",
// cut to its first 30 bytes (local time).
std::string emailCopyBaseName(const std::string& subject, std::chrono::system_clock::time_point now);

// Writes <base>.html (the body as given) and <base>.txt (time, from, to, subject) into
// email_logs in the data folder; returns the .html path. Throws on any file error.
std::string writeEmailCopy(const EmailConfig& config, const std::vector<std::string>& recipients,
                           const std::string& subject, const std::string& htmlBody,
                           std::chrono::system_clock::time_point now);

}  // namespace mail
