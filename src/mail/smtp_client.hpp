// The SMTP client of the mail sender: opening a connection (plain, implicit TLS or
// STARTTLS), the greeting, EHLO with HELO fallback, AUTH LOGIN, and one command with its
// reply.
//
// Contract: smtpConnect and smtpCommand never throw; failures come back in the records.
// A connection that smtpConnect reports as connected owns its stream (and TLS context); the
// caller (sendEmail) closes it by releasing the record. Every network wait is bounded by the
// timeouts below. Command lines are sent with any CR or LF removed, so a value taken from the
// settings can never start a second command. Lines are logged through the console; the
// lines sent are never logged (they carry the Base64 credentials).
// Thread-safe: calls share nothing but the timeout setting.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "mail/email_config.hpp"
#include "mail/smtp_stream.hpp"

namespace mail {

struct SmtpTimeouts {
  std::chrono::milliseconds connect{30'000};  // TCP connect, across the server's addresses
  std::chrono::milliseconds io{60'000};       // one reply, one write, one TLS handshake
};
void setSmtpTimeouts(SmtpTimeouts timeouts);
SmtpTimeouts smtpTimeouts();

struct SmtpReply {
  bool success = false;
  std::string response;  // every reply line followed by "\n", or "Error: " + message
};

struct SmtpConnection {
  bool connected = false;
  std::unique_ptr<SmtpStream> socket;
  SslContextPtr tlsContext;  // lives as long as the TLS session on `socket`
  std::string error;
};

SmtpConnection smtpConnect(const EmailConfig& config);
SmtpReply smtpCommand(SmtpConnection& connection, const std::string& command, int expected);

// Reads one reply (continuation lines included) without sending anything.
SmtpReply smtpReadReply(SmtpConnection& connection, int expected);

}  // namespace mail
