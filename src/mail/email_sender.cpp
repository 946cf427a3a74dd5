/*
 * Sends one HTML mail over SMTP and keeps a copy on disk of each mail that passes the settings
 * checks. sendEmail checks the enabled flag and validateEmailConfig, picks the recipients and
 * writes the copy through writeEmailCopy, whose names come from emailCopyBaseName. It then opens a
 * connection with smtpConnect and drives MAIL FROM, RCPT TO, DATA, the dot-terminated body and
 * QUIT in that order. A failure at any step returns early with its text.
 */
#include "mail/email_sender.hpp"

#include <filesystem>
#include <fstream>

#include "mail/mime_message.hpp"
#include "mail/smtp_client.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace mail {
namespace {
namespace fs = std::filesystem;

// Binary mode with truncation writes the content byte for byte over any earlier copy of the same
// name; the second check catches errors that only show when the data is flushed at close.
void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot open " + path.string() + " for writing");
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

EmailSendResult failure(std::string message) { return EmailSendResult{false, std::move(message)}; }
}  // namespace

// Only ' ', '/', '\\' and ':' are replaced, e.g. "Backup failed: sw1/core" becomes
// "Backup_failed__sw1_core"; other characters pass through.
std::string emailCopyBaseName(const std::string& subject, std::chrono::system_clock::time_point now) {
  std::string safe = subject;
  for (char& c : safe)
    if (c == ' ' || c == '/' || c == '\\' || c == ':') c = '_';
  // The cut counts bytes, so a multi-byte UTF-8 character at the boundary can be split.
  if (safe.size() > 30) safe.resize(30);
  return "email_" + util::formatTime(now, "%Y%m%d", false) + "_" + util::formatTime(now, "%H%M%S", false) + "_" +
         safe;
}

std::string writeEmailCopy(const EmailConfig& config, const std::vector<std::string>& recipients,
                           const std::string& subject, const std::string& htmlBody,
                           std::chrono::system_clock::time_point now) {
  const fs::path folder = shared::dataFolder() / "email_logs";
  // Throws when the folder cannot be made; sendEmail turns that into a warning.
  fs::create_directories(folder);
  const std::string base = emailCopyBaseName(subject, now);
  // A name the file system cannot hold fails the copy rather than writing another file.
  if (base.find('\0') != std::string::npos) throw std::runtime_error("the subject cannot be part of a file name");
  const fs::path html = folder / (base + ".html");
  writeFile(html, htmlBody);
  // The .txt holds only the header facts; the body is in the .html, and the password is not
  // written to either file.
  writeFile(folder / (base + ".txt"), "Time: " + util::formatLocal(now) + "\nFrom: " + config.fromAddress +
                                          "\nTo: " + util::join(recipients, ", ") + "\nSubject: " + subject + "\n");
  return html.string();
}

EmailSendResult sendEmail(const EmailConfig& config, const std::vector<std::string>& recipients,
                          const std::string& subject, const std::string& htmlBody) {
  // Disabled notifications end the call before any validation, file or network work.
  if (!config.notificationsEnabled) {
    util::consoleLine("[EMAIL] ℹ️ Email notifications are disabled");
    return failure("Email notifications are disabled");
  }
  const EmailValidation validation = validateEmailConfig(config);
  if (!validation.valid) {
    util::consoleLine("[EMAIL] ❌ Invalid email configuration:");
    for (const auto& error : validation.errors) util::consoleLine("[EMAIL]    - " + error);
    return failure(util::join(validation.errors, "; "));
  }
  // An explicit non-empty `recipients` replaces the configured addresses rather than adding to
  // them.
  const std::vector<std::string>& to = recipients.empty() ? config.toAddresses : recipients;
  if (to.empty()) return failure("No recipients specified");
  util::consoleLine("[EMAIL] 📧 Sending email:");
  util::consoleLine("[EMAIL]    From: " + config.fromAddress);
  util::consoleLine("[EMAIL]    To: " + util::join(to, ", "));
  util::consoleLine("[EMAIL]    Subject: " + subject);

  // The copy is written before connecting, so it exists even when sending fails; its errors are
  // caught on their own so they never stop the send.
  try {
    const std::string path = writeEmailCopy(config, to, subject, htmlBody, std::chrono::system_clock::now());
    util::consoleLine("[EMAIL] 📝 Email logged to: " + path);
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[EMAIL] ⚠️ Failed to log email: ") + e.what());
  }

  SmtpConnection connection = smtpConnect(config);
  if (!connection.connected) {
    util::consoleLine("[EMAIL] ❌ Failed to connect to SMTP server: " + connection.error);
    return failure(connection.error);
  }
  try {
    // Only a refused MAIL FROM aborts at this stage; 250 is the expected reply code.
    const SmtpReply from = smtpCommand(connection, "MAIL FROM:<" + config.fromAddress + ">", 250);
    if (!from.success) return failure("MAIL FROM failed: " + from.response);
    // A refused recipient is only logged and the send goes on to DATA.
    for (const auto& recipient : to) {
      if (!smtpCommand(connection, "RCPT TO:<" + recipient + ">", 250).success)
        util::consoleLine("[EMAIL] ⚠️ Recipient rejected: " + recipient);
    }
    const SmtpReply data = smtpCommand(connection, "DATA", 354);
    if (!data.success) return failure("DATA command failed: " + data.response);

    // The headers list every address in `to`, including any the server refused above.
    const std::string message = buildMimeMessage(config.fromAddress, to, subject, htmlBody);
    const Deadline deadline = deadlineAfter(smtpTimeouts().io);
    // Dot-stuffing keeps a body line that starts with '.' from ending the data early; the body and
    // the terminator share one deadline, so both must be written within one io timeout.
    connection.socket->writeAll(dotStuff(message), deadline);
    connection.socket->writeAll("\r\n.\r\n", deadline);

    // The reply gets a fresh deadline, so a slow upload does not shorten the time the server has
    // to answer.
    const Deadline replyDeadline = deadlineAfter(smtpTimeouts().io);
    const std::string line = connection.socket->readLine(replyDeadline);
    util::consoleLine("[EMAIL] << " + line);
    // Continuation lines of a multi-line answer are read so that QUIT's reply is its own.
    for (std::string more = line; more.size() >= 4 && more[3] == '-';) more = connection.socket->readLine(replyDeadline);
    // Only the code on the first reply line decides acceptance.
    if (!util::startsWith(line, "250")) return failure("Message rejected: " + line);
    // QUIT's reply is not checked, because the message has already been accepted.
    smtpCommand(connection, "QUIT", 221);
    connection.socket.reset();
    util::consoleLine("[EMAIL] ✅ Email sent successfully!");
    return EmailSendResult{true, ""};
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[EMAIL] ❌ Error sending email: ") + e.what());
    return failure(std::string("Send error: ") + e.what());
  }
}

}  // namespace mail
