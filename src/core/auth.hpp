// Who may use the dashboard: the built-in administrator and the named users of users.db,
// their passwords, sessions and roles, and the syslog-only switch.
//
// Named users: PBKDF2-HMAC-SHA256 (10,000 rounds) of the password with the salt's Base64
// text as salt, stored as 64 lower-case hex digits; five wrong passwords lock the account.
// Sessions: random 88-character tokens; a named user's session is a row of users.db valid
// for 24 hours. The built-in administrator ("admin", id 1) is not a row: its password is
// kept hashed in admin_password.json in the data folder (default from the setting
// VELMORA_ADMIN_DEFAULT_PASSWORD), and its sessions ("zqvex-" tokens) live in a table in
// this process, checked whole, so a restart signs it out and a forged token is refused.
// Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {
class Database;
}

namespace core {

struct AuthResult {
  bool success = false;
  std::string message;
  std::int64_t userId = 0;
  std::string username;
  std::string role;
  std::string token;
};

inline constexpr std::string_view kBuiltinTokenPrefix = "zqvex-";

std::string hashPassword(std::string_view password, std::string_view salt);
bool verifyPassword(std::string_view password, std::string_view storedHash, std::string_view salt);
std::string generateSalt();          // 44 characters of Base64
std::string generateSessionToken();  // 88 characters of Base64

// The built-in administrator's password.
std::string adminDefaultPassword();
bool checkAdminPassword(std::string_view password);  // reads (and migrates) admin_password.json
// Writes a new hashed password file (mode 0600); false with `error` set on failure.
bool saveAdminPassword(std::string_view password, std::string& error);

AuthResult authenticate(util::Database* usersDb, std::string_view username, std::string_view password);
// Login of the built-in administrator alone (when users.db is unavailable).
AuthResult authenticateBuiltinAdmin(std::string_view username, std::string_view password);
AuthResult validateSession(util::Database* usersDb, std::string_view token);
// The session of a request's session_token cookie value ("" when there is none).
AuthResult getRequestSession(std::string_view cookieToken);
// Ends a session: the users.db row or the built-in administrator's entry.
void endSession(std::string_view token);
// Ends every session of a user (0: the built-in administrator) but `keepToken`: after its
// password changed or the account was disabled, old sessions must not go on working.
void endUserSessions(std::int64_t userId, std::string_view keepToken);

bool hasAnyRole(const AuthResult& session, const std::vector<std::string>& roles);
inline bool isAdminSession(const AuthResult& s) { return hasAnyRole(s, {"admin"}); }
inline bool canModifySession(const AuthResult& s) { return hasAnyRole(s, {"admin", "operator"}); }

bool isSyslogOnlyMode();

// Tests: forget the built-in administrator's sessions.
void clearBuiltinSessions();

}  // namespace core
