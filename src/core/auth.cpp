// Nothing secret reaches the console: user names and outcomes are printed, passwords,
// hashes and salts never are.
#include "core/auth.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/databases.hpp"
#include "core/paths.hpp"
#include "platform/random.hpp"
#include "shared/data_folder.hpp"
#include "shared/service_token.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"
#include "util/thread_annotations.hpp"

namespace fs = std::filesystem;

namespace core {
namespace {
using util::consoleLine;

// Every stored hash depends on this round count, so changing it makes every existing hash fail
// verifyPassword.
constexpr int kPbkdf2Rounds = 10000;
// Lifetime of a built-in administrator token, measured on the steady clock so changes to the wall
// clock do not shorten or extend it. The tokens live only in builtinSessions.
constexpr auto kSessionLifetime = std::chrono::hours(24);

util::Mutex builtinMutex;
// Maps each built-in administrator token to its expiry; every read and write takes builtinMutex.
std::unordered_map<std::string, std::chrono::steady_clock::time_point> builtinSessions GUARDED_BY(builtinMutex);

// Expired sessions are swept at most once a minute, not on every sign-in: the sweep walks
// the whole map under the lock every administrator request takes, and sessions live a day.
constexpr auto kSweepInterval = std::chrono::minutes(1);
// Starts at the steady clock's epoch, so the first token issued always sweeps.
std::chrono::steady_clock::time_point nextSweep GUARDED_BY(builtinMutex){};

// The random part is generated before the lock is taken, so other requests do not wait on the
// random source.
std::string issueBuiltinToken() {
  const std::string token = std::string(kBuiltinTokenPrefix) + generateSessionToken();
  util::LockGuard lock(builtinMutex);
  const auto now = std::chrono::steady_clock::now();
  if (now >= nextSweep) {
    // Drops every token whose expiry has passed; tokens that are still valid are left alone.
    std::erase_if(builtinSessions, [&](const auto& entry) { return entry.second <= now; });
    nextSweep = now + kSweepInterval;
  }
  builtinSessions[token] = now + kSessionLifetime;
  return token;
}

// An expired token fails here even while it still sits in the map waiting for the next sweep.
bool builtinTokenValid(std::string_view token) {
  util::LockGuard lock(builtinMutex);
  auto it = builtinSessions.find(std::string(token));
  return it != builtinSessions.end() && it->second > std::chrono::steady_clock::now();
}

// Every built-in administrator session reports user id 1, the name admin and the role admin,
// whatever the caller typed.
AuthResult builtinSuccess(const std::string& message, const std::string& token) {
  AuthResult r;
  r.success = true;
  r.message = message;
  r.userId = 1;
  r.username = "admin";
  r.role = "admin";
  r.token = token;
  return r;
}

// Only the message is set; every other field keeps its AuthResult default.
AuthResult failure(const std::string& message) {
  AuthResult r;
  r.message = message;
  return r;
}

fs::path adminPasswordFile() { return shared::dataFolder() / "admin_password.json"; }

// Nullopt only when the file cannot be read; the parse result is passed on as it is.
std::optional<util::Json> readJsonFile(const fs::path& path) {
  auto content = util::readFile(path);
  if (!content) return std::nullopt;
  return util::Json::parse(*content);
}

// Written atomically with mode 0600; on failure `error` receives the reason.
bool writePrivateFile(const fs::path& path, const std::string& content, std::string& error) {
  return util::writeFileAtomic(path, content, 0600, &error);
}

// Either a hash with its salt, or (only transiently, while a plain file is migrated) the
// plain password.
struct AdminCredential {
  std::string hash;
  std::string salt;
  std::optional<std::string> plain;
};

// A fresh salt is drawn on each call, so saving the same password twice produces two different
// files.
std::string hashedAdminFile(std::string_view password) {
  const std::string salt = generateSalt();
  util::Json doc = util::Json::object();
  doc["password_hash"] = hashPassword(password, salt);
  doc["salt"] = salt;
  return util::dumpJson(doc);
}

// What a password file holds: a hash with its salt, or (from older installations) the
// password in plain text; nullopt for a file that is neither.
std::optional<AdminCredential> credentialIn(const fs::path& path) {
  const auto doc = readJsonFile(path);
  if (!doc || !doc->is_object()) return std::nullopt;
  // When a file holds both forms, the hashed form wins.
  if (doc->contains("password_hash") && doc->contains("salt"))
    return AdminCredential{util::optString(*doc, "password_hash"), util::optString(*doc, "salt"), std::nullopt};
  if (doc->contains("password")) return AdminCredential{"", "", util::optString(*doc, "password")};
  return std::nullopt;
}

// The stored credential of the built-in administrator, or nullopt for the default password.
// A file from an older installation (in LOCALAPPDATA, or holding the password in plain
// text) is migrated to the hashed form in the data folder.
std::optional<AdminCredential> loadAdminCredential() {
  // The new file is tried first, then the old location as a migration source; the plain-to-hash
  // rewrite happens only once a file in the data folder has been read.
  const fs::path file = adminPasswordFile();
  consoleLine("Checking for password file at: " + file.string());
  try {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
      consoleLine("Password file not found in PROGRAMDATA, checking LOCALAPPDATA...");
      // LOCALAPPDATA first, otherwise USERPROFILE or HOME followed by .local/share. With none of
      // them set, `local` stays empty and the old-location branch is skipped.
      std::string local = std::getenv("LOCALAPPDATA") ? std::getenv("LOCALAPPDATA") : "";
      if (local.empty()) {
        const char* profile = std::getenv("USERPROFILE") ? std::getenv("USERPROFILE") : std::getenv("HOME");
        if (profile) local = (fs::path(profile) / ".local" / "share").string();
      }
      const fs::path old = fs::path(local) / "Velmora" / "admin_password.json";
      consoleLine("Checking old location: " + old.string());
      if (!local.empty() && fs::exists(old, ec)) {
        consoleLine("Found password file in old location, migrating to PROGRAMDATA...");
        fs::create_directories(file.parent_path(), ec);
        std::string error;
        // Copies the old file's text unchanged; a plain password stays plain until the read below
        // rewrites it in hashed form.
        if (writePrivateFile(file, util::readFile(old).value_or(""), error)) {
          consoleLine("Password file migrated successfully");
        } else {
          // The old file still holds the password: falling through to the default would
          // open the account with a password its administrator replaced.
          consoleLine("Warning: Could not migrate password file, will use old location");
          if (auto credential = credentialIn(old)) {
            consoleLine("Password loaded from old location successfully");
            return credential;
          }
        }
      }
    }
    if (fs::exists(file, ec)) {
      consoleLine("Password file found, reading...");
      if (auto credential = credentialIn(file)) {
        std::string error;
        // The file is rewritten in hashed form, but this call still returns the plain credential
        // it read; the next load sees the hash.
        if (credential->plain && writePrivateFile(file, hashedAdminFile(*credential->plain), error)) {
          consoleLine("Password file migrated to a hashed form");
        }
        consoleLine("Password loaded from file successfully");
        return credential;
      }
    }
  } catch (const std::exception& e) {
    consoleLine(std::string("Error reading password file: ") + e.what());
  }
  // Reached when no file exists, a file holds neither form, or reading it threw; the caller then
  // compares against the default password.
  consoleLine("Using default password");
  return std::nullopt;
}
}  // namespace

// PBKDF2-HMAC-SHA256 with one 32-byte block, as PKCS5_PBKDF2_HMAC computes it, but with
// the two HMAC key states absorbed once and copied for every round: OpenSSL's own loop
// sets up its MAC objects anew each round and spends more time there than in SHA-256,
// which made a sign-in cost twice the hash it needs. The low-level SHA-256 calls are
// deprecated in OpenSSL 3 but remain the cheap way to copy a hash state.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string hashPassword(std::string_view password, std::string_view salt) {
  // The HMAC key is the password zero-padded to the 64-byte SHA-256 block, or its 32-byte digest
  // when the password is longer than a block.
  unsigned char key[SHA256_CBLOCK] = {};
  if (password.size() > sizeof key) {
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key);
  } else {
    std::memcpy(key, password.data(), password.size());
  }
  unsigned char pad[SHA256_CBLOCK];
  SHA256_CTX inner, outer;
  // The inner and outer HMAC pads: the key XORed with 0x36 and with 0x5c, each absorbed into its
  // own context exactly once.
  for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = key[i] ^ 0x36;
  SHA256_Init(&inner);
  SHA256_Update(&inner, pad, sizeof pad);
  for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = key[i] ^ 0x5c;
  SHA256_Init(&outer);
  SHA256_Update(&outer, pad, sizeof pad);
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(pad, sizeof pad);

  unsigned char u[SHA256_DIGEST_LENGTH];
  unsigned char out[SHA256_DIGEST_LENGTH];
  // Block number 1, big-endian; one block suffices because the 32-byte output equals the digest
  // size.
  const unsigned char blockIndex[4] = {0, 0, 0, 1};
  SHA256_CTX ctx = inner;
  SHA256_Update(&ctx, salt.data(), salt.size());
  SHA256_Update(&ctx, blockIndex, sizeof blockIndex);
  // First HMAC step: U1 is HMAC(password, salt followed by the block number), with the salt's text
  // used as raw bytes.
  SHA256_Final(u, &ctx);
  ctx = outer;
  SHA256_Update(&ctx, u, sizeof u);
  SHA256_Final(u, &ctx);
  std::memcpy(out, u, sizeof out);
  // Rounds 2 to 10000 each compute U as the HMAC of the previous U and XOR it into the output; the
  // loop starts at 1 because U1 is already done.
  for (int round = 1; round < kPbkdf2Rounds; ++round) {
    ctx = inner;
    SHA256_Update(&ctx, u, sizeof u);
    SHA256_Final(u, &ctx);
    ctx = outer;
    SHA256_Update(&ctx, u, sizeof u);
    SHA256_Final(u, &ctx);
    for (std::size_t i = 0; i < sizeof out; ++i) out[i] ^= u[i];
  }
  OPENSSL_cleanse(&ctx, sizeof ctx);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  // 32 bytes become 64 hex characters.
  return util::toHex(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}
#pragma GCC diagnostic pop

bool verifyPassword(std::string_view password, std::string_view storedHash, std::string_view salt) {
  const std::string computed = hashPassword(password, salt);
  // A stored hash of any length other than 64 fails before the comparison.
  if (computed.size() != storedHash.size()) return false;
  unsigned char diff = 0;
  // Differences are ORed together with no early exit, so the loop runs the same number of steps
  // however many characters match.
  for (std::size_t i = 0; i < computed.size(); ++i) diff |= static_cast<unsigned char>(computed[i] ^ storedHash[i]);
  return diff == 0;
}

// Thirty-two random bytes in Base64 give 44 characters, which hashPassword then uses as text,
// without decoding them.
std::string generateSalt() { return util::encodeBase64(platform::randomBytes(32)); }
// Sixty-four random bytes in Base64 give 88 characters; built-in tokens carry kBuiltinTokenPrefix
// in front of this.
std::string generateSessionToken() { return util::encodeBase64(platform::randomBytes(64)); }

std::string adminDefaultPassword() {
  const char* configured = std::getenv("VELMORA_ADMIN_DEFAULT_PASSWORD");
  // The environment variable takes precedence only when it is set and non-empty.
  return configured && *configured ? configured : "ParcelOtter5820#Zq";
}

// Compares against the default password when no credential is stored, against the plain text for a
// file being migrated, and against the salted hash otherwise.
bool checkAdminPassword(std::string_view password) {
  auto credential = loadAdminCredential();
  if (!credential) return shared::tokensEqual(password, adminDefaultPassword());
  if (credential->plain) return shared::tokensEqual(password, *credential->plain);
  return verifyPassword(password, credential->hash, credential->salt);
}

// Always writes the hashed form with a fresh salt, which replaces any plain or older file in the
// data folder.
bool saveAdminPassword(std::string_view password, std::string& error) {
  return writePrivateFile(adminPasswordFile(), hashedAdminFile(password), error);
}

namespace {
// A fixed salt used only to spend one hash on names that are missing from the users table.
constexpr std::string_view kUnknownUserSalt = "bm8tc3VjaC11c2VyLXNhbHQtZm9yLWV2ZW4tdGltaW5nLQ==";
}  // namespace

// The name is compared case-insensitively. This path writes nothing to the console and does not
// touch users.db.
AuthResult authenticateBuiltinAdmin(std::string_view username, std::string_view password) {
  if (util::toLower(username) != "admin" || !checkAdminPassword(password))
    return failure("Invalid username or password");
  return builtinSuccess("Authentication successful", issueBuiltinToken());
}

// A name equal to admin in any case goes to the built-in account; every other name is checked
// against the users table.
AuthResult authenticate(util::Database* usersDb, std::string_view username, std::string_view password) {
  AuthResult result = failure("Invalid username or password");
  consoleLine("=== AUTHENTICATION ATTEMPT ===");
  // At most 200 characters of the name reach the console.
  consoleLine("Username: " + std::string(username.substr(0, 200)));
  consoleLine("Users DB Path: " + findUsersDb());
  try {
    if (util::toLower(username) == "admin") {
      consoleLine("  → Checking default admin account");
      const bool match = checkAdminPassword(password);
      consoleLine(std::string("  → Password match: ") + (match ? "true" : "false"));
      if (!match) {
        consoleLine("  ✗ Password mismatch for default admin");
        return result;
      }
      consoleLine("  ✓ Default admin authentication successful");
      result = builtinSuccess("Authentication successful", issueBuiltinToken());
      // The users table only gets the last-login time; the session itself stays in
      // builtinSessions.
      if (usersDb) {
        try {
          usersDb->execute(
              "UPDATE users SET last_login = CURRENT_TIMESTAMP, last_login_ip = '127.0.0.1' WHERE username = ? AND role = ?",
              {std::string("admin"), std::string("admin")});
          consoleLine("  → Updated admin last_login timestamp");
        } catch (const std::exception& e) {
          consoleLine(std::string("  → Warning: Could not update last_login: ") + e.what());
        }
      }
      return result;
    }
    if (!usersDb) return result;
    consoleLine("  → Checking database for user: " + std::string(username.substr(0, 200)));
    auto row = usersDb->queryOne(
        "SELECT id, username, email, password_hash, salt, role, is_active, is_locked, failed_login_attempts, "
        "must_change_password FROM users WHERE username = ?",
        {std::string(username)});
    if (!row) {
      consoleLine("  ✗ User not found in database");
      // As long as a wrong password of a real user, so the answer's time does not tell
      // which names exist.
      (void)hashPassword(password, kUnknownUserSalt);
      return result;
    }
    const std::int64_t id = row->integer(0);
    // Flags are compared as text, so only the exact value "1" counts as active or locked.
    const bool active = (*row)[6] == "1";
    const bool locked = (*row)[7] == "1";
    // A failure count that cannot be parsed is logged as 0.
    const std::int64_t failed = util::parseInt64((*row)[8]).value_or(0);
    consoleLine("  ✓ User found in database");
    consoleLine("  → User ID: " + std::to_string(id));
    consoleLine("  → Username: " + (*row)[1]);
    consoleLine("  → Role: " + (*row)[5]);
    consoleLine(std::string("  → Is Active: ") + (active ? "true" : "false"));
    consoleLine(std::string("  → Is Locked: ") + (locked ? "true" : "false"));
    consoleLine("  → Failed Attempts: " + std::to_string(failed));
    // The disabled and locked answers are returned before the password is hashed.
    if (!active) {
      consoleLine("  ✗ Account is disabled");
      return failure("Account is disabled");
    }
    if (locked) {
      consoleLine("  ✗ Account is locked");
      return failure("Account is locked due to too many failed login attempts");
    }
    consoleLine("  → Verifying password...");
    if (!verifyPassword(password, (*row)[3], (*row)[4])) {
      consoleLine("  ✗ Password verification failed");
      // Logins run side by side on the server's threads: the count is read again inside
      // the write transaction, so wrong passwords tried at once each count and cannot
      // keep an account below the lockout by overwriting one another's increment.
      std::int64_t attempts = 0;
      {
        // Reading the count, incrementing it and writing it back happen in one transaction. For
        // example, 4 earlier failures give attempts = 5, which sets is_locked to 1 and returns the
        // lockout message.
        util::Transaction transaction(*usersDb);
        const auto current = usersDb->queryValue("SELECT failed_login_attempts FROM users WHERE id = ?", {id});
        attempts = util::parseInt64(current.value_or("")).value_or(0) + 1;
        usersDb->execute(
            "UPDATE users SET failed_login_attempts = ?, is_locked = CASE WHEN ? >= 5 THEN 1 ELSE 0 END WHERE id = ?",
            {attempts, attempts, id});
        transaction.commit();
      }
      return failure(attempts >= 5 ? "Account locked due to too many failed login attempts"
                                   : "Invalid username or password");
    }
    consoleLine("  ✓ Password verification successful");
    // Resets the counter only after a correct password; an error here is not caught locally and
    // reaches the outer catch, which returns a failure.
    usersDb->execute(
        "UPDATE users SET failed_login_attempts = 0, last_login = CURRENT_TIMESTAMP, last_login_ip = '127.0.0.1' WHERE id = ?",
        {id});
    consoleLine("  → Reset failed login attempts and updated last_login");
    const std::string token = generateSessionToken();
    consoleLine("  → Generated session token");
    // If storing the session fails, the failure is only logged: the caller still receives a token
    // that validateSession will not find.
    try {
      usersDb->execute(
          "INSERT INTO sessions (user_id, session_token, ip_address, user_agent, expires_at) VALUES (?, ?, "
          "'127.0.0.1', 'Web Dashboard', datetime('now', '+24 hours'))",
          {id, token});
      consoleLine("  → Stored session in database");
    } catch (const std::exception& e) {
      consoleLine(std::string("  → Warning: Could not store session: ") + e.what());
    }
    result.success = true;
    result.message = "Authentication successful";
    result.userId = id;
    result.username = (*row)[1];
    result.role = (*row)[5];
    result.token = token;
    consoleLine("  ✓ Authentication complete for user: " + result.username + " (" + result.role + ")");
    return result;
  } catch (const std::exception& e) {
    consoleLine(std::string("  ✗ Authentication exception: ") + e.what());
    return failure(std::string("Authentication error: ") + e.what());
  }
}

namespace {

// A row is returned only for an unexpired token whose user is active, with expiry checked by
// SQLite's own clock.
constexpr std::string_view kSessionSql =
    "SELECT s.user_id, u.username, u.role FROM sessions s JOIN users u ON s.user_id = u.id WHERE "
    "s.session_token = ? AND s.expires_at > datetime('now') AND u.is_active = 1";

// The check runs on every guarded request, on the thread's own users.db connection: its
// statement stays prepared for that connection (one a thread, alive as long as the thread),
// and other connections prepare it for the one call.
struct ThreadSessionStatement {
  // Raw handle of the connection the kept statement was prepared on, used to spot a connection
  // that was replaced.
  sqlite3* db = nullptr;
  std::optional<util::Statement> statement;
};
thread_local ThreadSessionStatement threadSessionStatement;

// The kept statement is reused only when `db` is this thread's own connection for its path. Any
// other connection gets a statement prepared into `once`, which lives in the caller's frame.
util::Statement& sessionStatement(util::Database& db, std::optional<util::Statement>& once) {
  if (util::threadConnectionTo(db.path()) != &db) return once.emplace(db.prepare(kSessionSql));
  auto& kept = threadSessionStatement;
  // Prepares again when the thread's connection handle has changed or nothing has been prepared
  // yet.
  if (kept.db != db.handle() || !kept.statement) {
    kept.statement.reset();
    kept.db = db.handle();
    kept.statement.emplace(db.prepare(kSessionSql));
  }
  return *kept.statement;
}

}  // namespace

AuthResult validateSession(util::Database* usersDb, std::string_view token) {
  AuthResult result = failure("Invalid session");
  if (token.empty()) return result;
  if (token.starts_with(kBuiltinTokenPrefix)) {
    return builtinTokenValid(token) ? builtinSuccess("Session valid", std::string(token)) : result;
  }
  if (!usersDb) return result;
  try {
    std::optional<util::Statement> once;
    util::Statement& statement = sessionStatement(*usersDb, once);
    struct Reset {
      util::Statement& statement;
      ~Reset() { statement.reset(); }  // also unbinds the token, which is not copied
    } reset{statement};
    // SQLITE_STATIC binds the token without copying it, so the token must outlive the step; the
    // Reset guard unbinds it on every way out.
    const int rc = sqlite3_bind_text64(statement.handle(), 1, token.data(), token.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK)
      throw util::DbError(sqlite3_errmsg(usersDb->handle()), sqlite3_extended_errcode(usersDb->handle()));
    // No matching row means an unknown, expired or inactive session, reported as the generic
    // failure.
    if (!statement.step()) return result;
    result.success = true;
    result.message = "Session valid";
    result.userId = statement.cellInt(0);
    result.username = statement.cellText(1);
    result.role = statement.cellText(2);
    result.token = std::string(token);
    return result;
  } catch (const std::exception& e) {
    return failure(std::string("Session validation error: ") + e.what());
  }
}

AuthResult getRequestSession(std::string_view cookieToken) {
  // An empty cookie yields a default AuthResult with an empty message instead of "Invalid
  // session".
  if (cookieToken.empty()) return AuthResult{};
  return validateSession(usersDb(), cookieToken);
}

void endSession(std::string_view token) {
  if (token.empty()) return;
  // Built-in tokens are removed from the map under its lock; database errors on the other path are
  // swallowed.
  if (token.starts_with(kBuiltinTokenPrefix)) {
    util::LockGuard lock(builtinMutex);
    builtinSessions.erase(std::string(token));
    return;
  }
  if (auto* db = usersDb()) {
    try {
      db->execute("DELETE FROM sessions WHERE session_token = ?", {std::string(token)});
    } catch (const std::exception&) {
    }
  }
}

void endUserSessions(std::int64_t userId, std::string_view keepToken) {
  // User id 0 stands for the built-in administrator here: every token except keepToken is dropped.
  // Database errors on the other path are not caught.
  if (userId == 0) {
    util::LockGuard lock(builtinMutex);
    std::erase_if(builtinSessions, [&](const auto& entry) { return entry.first != keepToken; });
    return;
  }
  if (auto* db = usersDb())
    db->execute("DELETE FROM sessions WHERE user_id = ? AND session_token <> ?", {userId, std::string(keepToken)});
}

bool hasAnyRole(const AuthResult& session, const std::vector<std::string>& roles) {
  // A failed session never matches, even if its role field is set.
  if (!session.success) return false;
  for (const auto& role : roles)
    if (session.role == role) return true;
  return false;
}

bool isSyslogOnlyMode() {
  try {
    // Only the exact stored text "true" turns the mode on; a missing row or any error reads as
    // off.
    return mainDb().queryValue("SELECT setting_value FROM system_settings WHERE setting_key = 'syslog_only_mode'") ==
           std::optional<std::string>("true");
  } catch (...) {
    return false;
  }
}

void clearBuiltinSessions() {
  util::LockGuard lock(builtinMutex);
  builtinSessions.clear();
}

}  // namespace core
