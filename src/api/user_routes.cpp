// User administration. The built-in administrator is shown as id 0; its e-mail lives in
// admin_email.json and its (hashed) password in admin_password.json in the data folder.
#include <optional>
#include <stdexcept>

#include "api/request_body.hpp"
#include "api/request_checks.hpp"
#include "api/routes.hpp"
#include "core/auth.hpp"
#include "core/databases.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace api {
namespace {
using util::consoleLine;
using util::Json;

// validRole compares against these three exactly, so "Admin" or "VIEWER" is refused.
const char* const kRoles[] = {"admin", "operator", "viewer"};

bool validRole(const std::string& role) {
  for (const char* r : kRoles)
    if (role == r) return true;
  return false;
}

// A missing file gives an empty address.
std::string adminEmail() {
  auto content = util::readFile(shared::dataFolder() / "admin_email.json");
  return content ? util::optString(util::parseObjectOrEmpty(*content), "email") : "";
}

// The built-in administrator is built here, never read from the database. With withTimes, both
// time fields show "-".
Json builtinAdmin(bool withTimes) {
  Json user = Json::object();
  user["id"] = 0;
  user["username"] = "admin";
  user["email"] = adminEmail();
  user["role"] = "admin";
  user["is_active"] = true;
  user["is_locked"] = false;
  if (withTimes) {
    user["last_login"] = "-";
    user["created_at"] = "-";
  }
  return user;
}

// Column positions must match the SELECTs below: id, username, email, role, is_active, is_locked,
// then last_login and created_at. A flag is true only when stored as "1".
Json userObject(const util::Row& row, bool withTimes) {
  Json user = Json::object();
  user["id"] = row.integer(0);
  user["username"] = row[1];
  user["email"] = row[2];
  user["role"] = row[3];
  user["is_active"] = row[4] == "1";
  user["is_locked"] = row[5] == "1";
  if (withTimes) {
    user["last_login"] = row[6];
    user["created_at"] = row[7];
  }
  return user;
}

// It throws when the users database is not open. Each caller catches this, either through
// replyingFailures or through its own catch.
util::Database& requireUsersDb() {
  util::Database* db = core::usersDb();
  if (!db) throw std::runtime_error("Users database not available");
  return *db;
}

void listUsers(const Request&, Answer& res) {
  consoleLine("[USER API] Listing all users");
  Json users = Json::array();
  // The built-in administrator comes first, then the database users, newest first. The logged
  // count includes the built-in one, so a single stored user logs "Found 2 users".
  users.push_back(builtinAdmin(true));
  for (const auto& row : requireUsersDb().query(
           "SELECT id, username, email, role, is_active, is_locked, last_login, created_at FROM users ORDER BY "
           "created_at DESC")) {
    users.push_back(userObject(row, true));
  }
  consoleLine("[USER API] Found " + std::to_string(users.size()) + " users");
  Json reply = Json::object();
  reply["success"] = true;
  reply["users"] = users;
  res.json(reply);
}

void getUser(const Request& req, Answer& res) {
  const auto id = req.intParam("id");
  consoleLine("[USER API] Getting user " + std::to_string(id));
  Json reply = Json::object();
  // Id 0 never reaches the database.
  if (id == 0) {
    reply["success"] = true;
    reply["user"] = builtinAdmin(false);
    res.json(reply);
    return;
  }
  auto row = requireUsersDb().queryOne(
      "SELECT id, username, email, role, is_active, is_locked FROM users WHERE id = ?", {id});
  if (!row) {
    res.json(failureReply("User not found"));
    return;
  }
  reply["success"] = true;
  reply["user"] = userObject(*row, false);
  res.json(reply);
}

// Database errors are told apart so that a duplicate name reads as such.
void answerWriteError(Answer& res, const std::exception& e, const char* generalLine) {
  // Any database error whose message mentions UNIQUE is reported as a duplicate username. Other
  // database errors pass their text on.
  if (auto* db = dynamic_cast<const util::DbError*>(&e)) {
    if (std::string(db->what()).find("UNIQUE") != std::string::npos) {
      res.json(failureReply("Username already exists"));
      return;
    }
    consoleLine(std::string("[USER API] Database error: ") + db->what());
    res.json(failureReply(std::string("Database error: ") + db->what()));
    return;
  }
  consoleLine(std::string(generalLine) + e.what());
  res.json(failureReply(e.what()));
}

// A body that is not a JSON object is refused: read as {} a cut-off update would empty
// the fields it lost (the administrator's e-mail address among them).
Json objectBody(const std::string& text) {
  // parseJson can throw on malformed text; the caller's catch answers that.
  Json body = util::parseJson(text);
  if (!body.is_object()) throw std::invalid_argument("The request body is not a JSON object");
  return body;
}

std::string userFieldProblem(const Json& body) {
  // The length limits are checked before any field is read, so an over-long value is refused
  // before it is hashed or stored.
  return textFieldProblem(body, {{"username", "Username", kNameLimit},
                                 {"password", "Password", kSecretLimit},
                                 {"email", "E-mail address", kNameLimit, true},
                                 {"role", "Role", 32}});
}

// A name with control characters or blanks at its ends would show as another name
// ("admin" followed by a NUL shows as "admin").
std::optional<std::string> usernameProblem(const std::string& username) {
  // Bytes above 0x7f pass, so UTF-8 names are accepted. Blanks inside a name are allowed; only
  // blanks at its ends are refused.
  if (username.empty()) return "Username is required";
  for (unsigned char c : username)
    if (c < 0x20 || c == 0x7f) return "Username must not contain control characters";
  if (util::trimBlank(username) != username) return "Username must not begin or end with blanks";
  return std::nullopt;
}

void createUser(const Request& req, Answer& res) {
  try {
    const Json body = objectBody(req.body);
    // The checks run in this order: field limits, then the required fields (a missing one throws
    // into answerWriteError), then the username rules, the reserved name, the password length and
    // the role.
    if (const auto problem = userFieldProblem(body); !problem.empty()) return res.json(failureReply(problem));
    const std::string username = util::requireString(body, "username");
    const std::string password = util::requireString(body, "password");
    const std::string role = util::requireString(body, "role");
    const bool active = util::requireBool(body, "is_active");
    const std::string email = util::optString(body, "email");
    if (auto problem = usernameProblem(username)) return res.json(failureReply(*problem));
    consoleLine("[USER API] Creating user: " + consoleQuote(username) + " with role: " + consoleQuote(role));
    // The reserved-name check ignores case, so "ADMIN" is refused too.
    if (util::toLower(username) == "admin")
      return res.json(failureReply("Username 'admin' is reserved for the system administrator"));
    // Length is counted in bytes: eight 2-byte characters count as 16.
    if (password.size() < 8) return res.json(failureReply("Password must be at least 8 characters"));
    if (!validRole(role)) return res.json(failureReply("Invalid role"));
    // Each user gets a fresh salt, stored beside the hash so later checks can recompute it.
    const std::string salt = core::generateSalt();
    requireUsersDb().execute(
        "INSERT INTO users (username, email, password_hash, salt, role, is_active) VALUES (?, ?, ?, ?, ?, ?)",
        {username, email, core::hashPassword(password, salt), salt, role, std::int64_t{active ? 1 : 0}});
    consoleLine("[USER API] User " + consoleQuote(username) + " created successfully");
    res.json(successMessageReply("User created successfully"));
  } catch (const std::exception& e) {
    answerWriteError(res, e, "[USER API] Error creating user: ");
  }
}

void updateBuiltinAdmin(const Json& body, const std::string& requesterToken, Answer& res) {
  Json emailDoc = Json::object();
  emailDoc["email"] = util::optString(body, "email");
  std::string error;
  // The address is written first, with mode 0644. A failed write is only logged and the request
  // goes on.
  if (util::writeFileAtomic(shared::dataFolder() / "admin_email.json", util::dumpJson(emailDoc), 0644, &error)) {
    consoleLine("[USER API] Updated default admin email");
  } else {
    consoleLine("[USER API] Failed to save admin email: " + error);
  }
  const std::string password = util::optString(body, "password");
  // With no password given, the update is only the address change.
  if (password.empty()) return res.json(successMessageReply("Admin email updated successfully"));
  if (password.size() < 8) return res.json(failureReply("Password must be at least 8 characters"));
  if (!core::saveAdminPassword(password, error)) {
    consoleLine("[USER API] Failed to save admin password: " + error);
    return res.json(failureReply("Failed to save password"));
  }
  // This is reached only once the new password is saved. Sessions of user 0 are ended, and the
  // caller's token is passed along.
  core::endUserSessions(0, requesterToken);
  consoleLine("[USER API] Updated default admin password");
  res.json(successMessageReply("Admin password updated successfully"));
}

void updateUser(const Request& req, Answer& res) {
  try {
    const auto id = req.intParam("id");
    consoleLine("[USER API] Updating user " + std::to_string(id));
    const Json body = objectBody(req.body);
    if (const auto problem = userFieldProblem(body); !problem.empty()) return res.json(failureReply(problem));
    // The built-in administrator branches off before the username, role and is_active checks, so
    // its update needs none of them.
    if (id == 0) return updateBuiltinAdmin(body, req.cookie("session_token"), res);

    const std::string username = util::requireString(body, "username");
    const std::string role = util::requireString(body, "role");
    const bool active = util::requireBool(body, "is_active");
    const std::string email = util::optString(body, "email");
    if (util::toLower(username) == "admin")
      return res.json(failureReply("Username 'admin' is reserved for the system administrator"));
    // A user without a name or with a role that grants nothing could never be used again.
    if (auto problem = usernameProblem(username)) return res.json(failureReply(*problem));
    if (!validRole(role)) return res.json(failureReply("Invalid role"));

    std::string sql = "UPDATE users SET username = ?, email = ?, role = ?, is_active = ?";
    // Parameters follow the placeholders in order. Each optional part appends its values in the
    // order it appends its SQL, and the id goes last to match WHERE.
    util::SqlParams params = {username, email, role, std::string(active ? "1" : "0")};
    const std::string password = util::optString(body, "password");
    if (!password.empty()) {
      if (password.size() < 8) return res.json(failureReply("Password must be at least 8 characters"));
      const std::string salt = core::generateSalt();
      sql += ", password_hash = ?, salt = ?";
      params.push_back(core::hashPassword(password, salt));
      params.push_back(salt);
    }
    // Releasing a locked account is an explicit administrator action.
    if (body.contains("is_locked") && body["is_locked"].is_boolean() && !body["is_locked"].get<bool>()) {
      sql += ", is_locked = 0, failed_login_attempts = 0";
    }
    sql += ", updated_at = CURRENT_TIMESTAMP WHERE id = ?";
    params.push_back(id);
    util::Database& db = requireUsersDb();
    // The affected-row count is 0 when no row has this id.
    if (db.execute(sql, params) == 0) return res.json(failureReply("User not found"));
    // Sessions end when the password changes or the account is deactivated. The caller's token is
    // passed along.
    if (!password.empty() || !active) core::endUserSessions(id, req.cookie("session_token"));
    consoleLine("[USER API] User " + std::to_string(id) + " updated successfully");
    res.json(successMessageReply("User updated successfully"));
  } catch (const std::exception& e) {
    answerWriteError(res, e, "[USER API] Error updating user: ");
  }
}

void deleteUser(const Request& req, Answer& res) {
  const auto id = req.intParam("id");
  consoleLine("[USER API] Deleting user " + std::to_string(id));
  // The built-in administrator cannot be deleted.
  if (id == 0) return res.json(failureReply("Cannot delete default admin user"));
  util::Database& db = requireUsersDb();
  // Checking first means a missing id is answered "User not found" instead of a silent success.
  if (!db.queryOne("SELECT role FROM users WHERE id = ?", {id})) return res.json(failureReply("User not found"));
  {
    // The user's sessions and their row are deleted in one transaction, committed only after both
    // deletes succeed.
    util::Transaction tx(db);
    db.execute("DELETE FROM sessions WHERE user_id = ?", {id});
    db.execute("DELETE FROM users WHERE id = ?", {id});
    tx.commit();
  }
  consoleLine("[USER API] User " + std::to_string(id) + " deleted successfully");
  res.json(successMessageReply("User deleted successfully"));
}
}  // namespace

void registerUserRoutes(RouteTable& t) {
  // List, get and delete rely on replyingFailures and its log prefix. Create and update catch
  // errors themselves, so a duplicate name can be answered as such.
  t.add("GET", "/api/users", Guard::Admin, replyingFailures(listUsers, "[USER API] Error listing users: "));
  t.add("GET", "/api/users/@id", Guard::Admin, replyingFailures(getUser, "[USER API] Error getting user: "));
  t.add("POST", "/api/users", Guard::Admin, createUser);
  t.add("PUT", "/api/users/@id", Guard::Admin, updateUser);
  t.add("DELETE", "/api/users/@id", Guard::Admin, replyingFailures(deleteUser, "[USER API] Error deleting user: "));
}

}  // namespace api
