// The dialogue follows the states greeting -> EHLO/HELO -> (STARTTLS -> EHLO) -> AUTH LOGIN.
// The capabilities that EHLO lists are not examined: STARTTLS and AUTH are tried when the
// settings ask for them, and the server's answer decides.
#include "mail/smtp_client.hpp"

#include <atomic>

#include "util/console.hpp"
#include "util/strings.hpp"

namespace mail {
namespace {
// The timeouts are kept as millisecond counts in atomics, starting at the SmtpTimeouts defaults,
// so setSmtpTimeouts can change them while other threads connect; each deadline reads the current
// value at the moment it is made.
std::atomic<long long> connectTimeoutMs{SmtpTimeouts{}.connect.count()};
std::atomic<long long> ioTimeoutMs{SmtpTimeouts{}.io.count()};

// Every call starts a fresh window, so a command gets one window for its write and a new one for
// its reply, not one window for the whole exchange.
Deadline ioDeadline() { return deadlineAfter(std::chrono::milliseconds(ioTimeoutMs.load())); }

// Removes every CR and LF. A username holding "x\r\nRSET" is sent as the single line "xRSET"
// instead of two commands.
std::string withoutLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

// Collects a multi-line reply. A line whose fourth character is '-' continues the reply, so
// "250-A", "250-B", "250 C" are read as one reply; a shorter line, or one with any other fourth
// character, ends it.
SmtpReply readReply(SmtpStream& stream, int expected) {
  const Deadline deadline = ioDeadline();
  std::string response;
  for (;;) {
    const std::string line = stream.readLine(deadline);
    response += line;
    response += '\n';
    if (line.size() < 4 || line[3] != '-') break;
  }
  util::consoleLine("[EMAIL_SMTP] << " + util::trimBlank(response));
  SmtpReply reply;
  reply.response = response;
  // The code comes from the first line only. At end of stream the reply is just "\n", which is too
  // short to hold a code, so success stays false. A first line such as "ok!" holds no number and
  // raises a ProtocolError, which the callers turn into a failed reply.
  if (response.size() > 2) {
    const std::string code = response.substr(0, 3);
    const auto value = util::parseInt64(util::trimBlank(code));
    if (!value) throw SmtpError("ProtocolError", "invalid reply code '" + util::trimBlank(code) + "'");
    reply.success = *value == expected;
  }
  return reply;
}

// Drops the stream and the TLS context before recording the error, so a failed record never holds
// an open socket; the caller's record is moved out as the return value.
SmtpConnection failed(SmtpConnection& connection, std::string error) {
  connection.socket.reset();
  connection.tlsContext.reset();
  connection.connected = false;
  connection.error = std::move(error);
  return std::move(connection);
}
}  // namespace

void setSmtpTimeouts(SmtpTimeouts timeouts) {
  connectTimeoutMs = timeouts.connect.count();
  ioTimeoutMs = timeouts.io.count();
}

SmtpTimeouts smtpTimeouts() {
  return SmtpTimeouts{std::chrono::milliseconds(connectTimeoutMs.load()), std::chrono::milliseconds(ioTimeoutMs.load())};
}

// Both entry points turn any exception, a closed connection included, into success false with
// "Error: " plus the message. They leave the connection record untouched.
SmtpReply smtpReadReply(SmtpConnection& connection, int expected) {
  try {
    if (!connection.socket) throw SmtpError("SocketError", "connection is closed");
    return readReply(*connection.socket, expected);
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[EMAIL_SMTP] ❌ Command error: ") + e.what());
    return SmtpReply{false, std::string("Error: ") + e.what()};
  }
}

SmtpReply smtpCommand(SmtpConnection& connection, const std::string& command, int expected) {
  try {
    if (!connection.socket) throw SmtpError("SocketError", "connection is closed");
    connection.socket->writeAll(withoutLineBreaks(command) + "\r\n", ioDeadline());
    return readReply(*connection.socket, expected);
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[EMAIL_SMTP] ❌ Command error: ") + e.what());
    return SmtpReply{false, std::string("Error: ") + e.what()};
  }
}

SmtpConnection smtpConnect(const EmailConfig& config) {
  SmtpConnection connection;
  util::consoleLine("[EMAIL_SMTP] Connecting to " + config.smtpServer + ":" + std::to_string(config.smtpPort));
  util::consoleLine("[EMAIL_SMTP] Security: " + config.security);
  // Any security value other than these two exact strings gives a plain connection.
  const bool implicitTls = config.security == "SSL/TLS";
  const bool startTls = config.security == "STARTTLS";
  try {
    if (implicitTls || startTls) {
      util::consoleLine("[EMAIL_SMTP] Initializing SSL context...");
      connection.tlsContext = makeSmtpTlsContext(config.tlsVerify);
      if (!connection.tlsContext) return failed(connection, "Failed to create SSL context");
      if (!config.tlsVerify)
        util::consoleLine("[EMAIL_SMTP] ⚠️ Certificate verification is off (tls_verify is false)");
    }
    if (implicitTls) util::consoleLine("[EMAIL_SMTP] Using SSL/TLS (implicit SSL)...");
    else if (startTls) util::consoleLine("[EMAIL_SMTP] Using STARTTLS (explicit SSL)...");
    else util::consoleLine("[EMAIL_SMTP] Using no encryption...");

    // The port is checked before the narrowing cast, so an out-of-range value is reported as such
    // instead of being passed on.
    if (config.smtpPort < 1 || config.smtpPort > 65535)
      throw SmtpError("ConnectError", "port " + std::to_string(config.smtpPort) + " is out of range");
    connection.socket = SmtpStream::connect(config.smtpServer, static_cast<int>(config.smtpPort),
                                            smtpTimeouts().connect);
    // With implicit TLS the handshake comes before any SMTP byte, so the greeting below is already
    // read through TLS.
    if (implicitTls) {
      util::consoleLine("[EMAIL_SMTP] Wrapping connection with SSL...");
      connection.socket->startTls(connection.tlsContext.get(), config.smtpServer, ioDeadline());
      util::consoleLine("[EMAIL_SMTP] SSL handshake completed successfully");
    }

    // Greeting: only its first line is shown and judged; continuation lines are skipped.
    const Deadline greetingDeadline = ioDeadline();
    const std::string first = connection.socket->readLine(greetingDeadline);
    util::consoleLine("[EMAIL_SMTP] << " + first);
    std::string last = first;
    while (last.size() >= 4 && last[3] == '-') last = connection.socket->readLine(greetingDeadline);
    if (!util::startsWith(first, "220")) return failed(connection, "Invalid SMTP greeting: " + first);

    if (!smtpCommand(connection, "EHLO velmora", 250).success) {
      util::consoleLine("[EMAIL_SMTP] EHLO failed, trying HELO...");
      const SmtpReply helo = smtpCommand(connection, "HELO velmora", 250);
      if (!helo.success) return failed(connection, "EHLO/HELO failed: " + helo.response);
    }

    if (startTls) {
      util::consoleLine("[EMAIL_SMTP] Initiating STARTTLS...");
      const SmtpReply reply = smtpCommand(connection, "STARTTLS", 220);
      if (!reply.success) return failed(connection, "STARTTLS command failed: " + reply.response);
      util::consoleLine("[EMAIL_SMTP] Upgrading connection to SSL...");
      // The handshake reuses the context made above. EHLO is then sent again because the server's
      // state from before the upgrade does not carry over.
      connection.socket->startTls(connection.tlsContext.get(), config.smtpServer, ioDeadline());
      util::consoleLine("[EMAIL_SMTP] SSL handshake completed successfully");
      util::consoleLine("[EMAIL_SMTP] Re-sending EHLO after STARTTLS...");
      const SmtpReply ehlo = smtpCommand(connection, "EHLO velmora", 250);
      if (!ehlo.success) return failed(connection, "EHLO after STARTTLS failed: " + ehlo.response);
    }

    // Authentication runs only when both the username and the password are non-empty; otherwise
    // the connection is reported as connected without authenticating.
    if (config.username.empty() || config.password.empty()) {
      util::consoleLine("[EMAIL_SMTP] ℹ️ No credentials provided, skipping authentication");
    } else {
      util::consoleLine("[EMAIL_SMTP] Authenticating as: " + config.username);
      // A refused AUTH LOGIN is not a failure: the connection goes on without authentication, and
      // the port only picks the log line. Once AUTH is accepted, a rejected username (reply not
      // 334) or password (reply not 235) does fail the connection.
      if (!smtpCommand(connection, "AUTH LOGIN", 334).success) {
        if (config.smtpPort == 25)
          util::consoleLine("[EMAIL_SMTP] ℹ️ AUTH not supported (common for port 25), proceeding without authentication");
        else
          util::consoleLine("[EMAIL_SMTP] ⚠️ AUTH LOGIN not supported, trying without authentication");
      } else {
        const SmtpReply user = smtpCommand(connection, util::encodeBase64(config.username), 334);
        if (!user.success) return failed(connection, "Username rejected: " + user.response);
        const SmtpReply pass = smtpCommand(connection, util::encodeBase64(config.password), 235);
        if (!pass.success) return failed(connection, "Authentication failed: " + pass.response);
        util::consoleLine("[EMAIL_SMTP] ✅ Authentication successful");
      }
    }
    connection.connected = true;
    connection.error.clear();
    return connection;
  } catch (const std::exception& e) {
    // The error type comes from SmtpError when that is what was thrown and is reported as
    // std::exception otherwise; in both cases the message ends up in connection.error.
    const auto* smtpError = dynamic_cast<const SmtpError*>(&e);
    util::consoleLine(std::string("[EMAIL_SMTP] ❌ Connection error: ") + e.what());
    util::consoleLine("[EMAIL_SMTP] ❌ Error type: " + (smtpError ? smtpError->type : std::string("std::exception")));
    return failed(connection, std::string("Connection error: ") + e.what());
  }
}

}  // namespace mail
