// Sign-in, sign-out, heartbeat and the current user.
#include <httplib.h>

#include "api/login_throttle.hpp"
#include "api/request_checks.hpp"
#include "api/routes.hpp"
#include "core/auth.hpp"
#include "core/databases.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/json_writer.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace api {
namespace {
using util::consoleLine;
using util::Json;

// The cookie that carries the session token; login sets it, logout clears it and reads it to end
// the server-side session.
const std::string kCookieName = "session_token";

// A function-local static, so one throttle is shared by all worker threads and every request; it
// is created on first use.
LoginThrottle& adminThrottle() {
  static LoginThrottle throttle;
  return throttle;
}

void login(const Request& req, Answer& res) {
  try {
    consoleLine("=== LOGIN ATTEMPT ===");
    // A body that does not parse as a JSON object throws here, and the catch at the end answers
    // 200 with "Login error: request body is not a JSON object".
    const Json body = util::parseJsonOrNull(req.body);
    if (!body.is_object()) throw std::invalid_argument("request body is not a JSON object");
    const std::string username = util::requireString(body, "username");
    const std::string password = util::requireString(body, "password");
    util::Database* users = core::usersDb();
    consoleLine("Username: " + consoleQuote(username));
    // The comparison is case-insensitive, so "Admin" and "ADMIN" also count as the built-in admin;
    // only that name is throttled, keyed on the peer address.
    const bool builtinAdmin = util::toLower(username) == "admin";
    if (builtinAdmin) {
      // A waiting peer is refused before any password check. The reply uses the key "message", not
      // "error", like the other login failures.
      if (const auto wait = adminThrottle().secondsToWait(req.remoteAddr); wait > 0) {
        consoleLine("Sign-in of admin from " + req.remoteAddr + " refused: too many failed attempts");
        Json reply = Json::object();
        reply["success"] = false;
        reply["message"] = "Too many failed sign-ins; try again in " + std::to_string(wait) + " seconds";
        return res.json(reply);
      }
    }
    consoleLine(std::string("Users DB is nil: ") + (users ? "false" : "true"));
    core::AuthResult result;
    // Without a users database, only the built-in admin check runs, so no other account can sign
    // in.
    if (!users) {
      consoleLine("Users DB not available, checking default admin...");
      result = core::authenticateBuiltinAdmin(username, password);
    } else {
      consoleLine("Authenticating against users database...");
      result = core::authenticate(users, username, password);
    }
    // The outcome is recorded after either path, so failures against the database and against the
    // built-in check both count toward the wait.
    if (builtinAdmin) {
      if (result.success) adminThrottle().recordSuccess(req.remoteAddr);
      else adminThrottle().recordFailure(req.remoteAddr);
    }
    consoleLine(std::string("Auth result success: ") + (result.success ? "true" : "false"));
    consoleLine("Auth result message: " + result.message);
    Json reply = Json::object();
    if (!result.success) {
      consoleLine("Sending failure response: " + result.message);
      reply["success"] = false;
      reply["message"] = result.message;
      res.json(reply);
      return;
    }
    // The token lives 86400 seconds (24 hours) in the browser. HttpOnly keeps it from page
    // scripts, and SameSite=Strict keeps it off cross-site requests.
    res.setHeader("Set-Cookie", kCookieName + "=" + result.token + "; Path=/; HttpOnly; Max-Age=86400; SameSite=Strict");
    reply["success"] = true;
    reply["redirect"] = "/app_shell.html";
    reply["username"] = result.username;
    reply["role"] = result.role;
    res.json(reply);
  } catch (const std::exception& e) {
    Json reply = Json::object();
    reply["success"] = false;
    reply["message"] = std::string("Login error: ") + e.what();
    res.json(reply);
  }
}

void logout(const Request& req, Answer& res) {
  // The session ends on the server too, so a copied cookie is worth nothing afterwards.
  core::endSession(req.cookie(kCookieName));
  // 302 is given explicitly; redirect() would otherwise answer 303.
  res.redirect("/login", 302);
  // Max-Age=0 makes the browser drop the cookie; the header is set after redirect() so that it
  // goes out with the redirect.
  res.setHeader("Set-Cookie", kCookieName + "=; Path=/; HttpOnly; Max-Age=0; SameSite=Strict");
}

void heartbeat(const Request& req, Answer& res) {
  Json reply = Json::object();
  // The route is Open, so an expired session gets this 200 answer with authenticated false, not a
  // guard refusal; the page can tell expiry from an error.
  if (!req.session().success) {
    reply["success"] = false;
    reply["error"] = "Session expired";
    reply["authenticated"] = false;
  } else {
    reply["success"] = true;
    reply["authenticated"] = true;
    reply["timestamp"] = util::formatIsoLocal(util::SystemClock::now());
  }
  res.json(reply);
}

// Asked by every page on load: written as text, no tree built.
void currentUser(const Request& req, Answer& res) {
  util::JsonTextWriter reply;
  reply.beginObject();
  // session() checks once per request and caches the result, so this call reuses the result the
  // Session guard already obtained.
  const auto& session = req.session();
  if (session.success) {
    reply.field("success", true).field("username", session.username).field("role", session.role);
  } else {
    reply.field("success", false).field("error", "User not found");
  }
  reply.endObject();
  res.jsonText(reply.take());
}
}  // namespace

// All four are exact paths; login is the only POST, so it cannot clash with the GET routes.
void registerSessionRoutes(RouteTable& table) {
  table.add("POST", "/api/login", Guard::Open, login);
  table.add("GET", "/api/logout", Guard::Open, logout);
  table.add("GET", "/api/session-heartbeat", Guard::Open, heartbeat);
  // Guard::Session answers a request without a session with the guard's Unauthorized reply before
  // currentUser runs.
  table.add("GET", "/api/users/current", Guard::Session, currentUser);
}

}  // namespace api
