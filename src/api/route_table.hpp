// The dashboard's route table: every HTTP request of every method goes through dispatch().
//
// Routes are tested in the order they were added, within the list of the request's method
// (GET, POST, PUT, DELETE; any other method has no routes). The first route whose path
// matches runs its guard, then its handler; the handler fills the Answer. A handler may
// pass, handing the request to the next route. A request that no route answers goes to the
// static fallback ("public" in the working directory); an exception that escapes a handler,
// or a handler that answers nothing, gets the 502 error page.
//
// Route kinds: exact path; pattern path with "@name" segments captured into params;
// regex (anchored, whole path) with its groups in Request::captures.
//
// The table is built once at start-up and is read-only afterwards; dispatch() runs on the
// HTTP server's worker threads concurrently. Handlers must be thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/auth.hpp"
#include "util/json_fwd.hpp"
#include "util/replies.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace api {

struct Request {
  std::string method;
  std::string path;  // the target's path, not decoded, without the query
  std::multimap<std::string, std::string> params;  // pattern captures, query, urlencoded form
  std::vector<std::string> captures;               // regex groups (1..n)
  std::string body;
  std::map<std::string, std::string> cookies;
  std::string remoteAddr;
  const httplib::Request* raw = nullptr;

  std::string header(const std::string& name) const;  // case-insensitive; "" when absent
  bool hasParam(const std::string& name) const;
  std::string param(const std::string& name, const std::string& fallback = "") const;
  // Decimal integer parameter; throws std::invalid_argument("invalid integer: " + text).
  std::int64_t intParam(const std::string& name) const;
  std::string cookie(const std::string& name) const;

  // The request's session, checked once per request and then remembered.
  const core::AuthResult& session() const;
  mutable std::optional<core::AuthResult> cachedSession;
};

struct Answer {
  enum class Kind { None, Send, Raw, Pass };
  Kind kind = Kind::None;
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool matched = false;
  // For Raw answers: the file the static-file sender delivers (with ETag and 304).
  std::string rawFile;

  void send(int status, std::string body, const std::string& contentType = "text/html;charset=utf-8");
  void json(const util::Json& value, int status = 200);
  void jsonText(std::string compactJson, int status = 200);
  void redirect(const std::string& target, int status = 303);
  void setHeader(const std::string& name, const std::string& value);
  void pass() { kind = Kind::Pass; }
  // Hands the file to the static-file sender; kind Raw.
  void sendFile(const std::string& path);
  std::string header(const std::string& name) const;
};

enum class Guard {
  Open,
  Session,           // 200 {"success":false,"error":"Unauthorized"}
  Session401,        // 401, same body
  Admin,             // + "You don't have permission for this action"
  OperatorOrAdmin,   // + "You have read-only access"
  Page,              // 303 to /login
  PageSyslogOnly,    // as Page, then 403 in syslog-only mode
  Loopback,          // no session; the TCP peer must be a loopback address, else 403
                     // {"success":false,"error":"Forbidden"} (the Host header is not trusted)
  ServiceTokenOrOperator,  // the service-token header (the local programs' way in) passes;
                           // otherwise as OperatorOrAdmin
  Session401Text,    // 401 with the plain text "Unauthorized" (text/html;charset=utf-8)
  OperatorOrAdmin401,  // as Session401, then 403 with the OperatorOrAdmin refusal
};

// True for 127.0.0.0/8, ::1 and IPv4-mapped loopback peers.
bool isLoopbackAddress(const std::string& address);

using Handler = std::function<void(const Request&, Answer&)>;

// The one adapter for JSON handlers: runs `handler`, and when a std::exception escapes it
// prints `consolePrefix + what()` (no line when the prefix is empty) and answers status 200
// with util::failureReply(replyPrefix + what()).
// Handlers therefore hold no try/catch of their own unless a failure needs its own answer
// (a busy database that answers a temporary status, say). Without the adapter an escaped
// exception gets the 502 error page.
Handler replyingFailures(Handler handler, std::string consolePrefix = "", std::string replyPrefix = "");

// Work that waits on a device or a mail server (a connection test, a live comparison, a
// test mail) can hold a worker for a minute. At most kSlowWorkSlots such requests run at
// once, across all wrapped routes, so the server keeps workers for pages and sign-in; a
// request beyond that gets 503 with {"success":false,"error":kBusyError} at once.
inline constexpr int kSlowWorkSlots = 8;
inline constexpr const char* kBusyError = "The server is busy with other slow operations, try again in a moment";
Handler limitedSlowWork(Handler handler);

struct RouteOptions {
  // Where a page guard sends a visitor without session.
  std::string loginTarget = "/login";
  // Overrides the refusal text of OperatorOrAdmin for routes whose wording differs.
  std::string readOnlyError = "You have read-only access";
  // Console lines of routes that log their arrival and refusal: `onArrival` runs before the
  // guard; `sessionRefusedLine` is printed when the guard finds no session.
  std::function<void(const Request&)> onArrival;
  std::string sessionRefusedLine;
};

class RouteTable {
 public:
  RouteTable();
  ~RouteTable();
  void add(const std::string& method, const std::string& path, Guard guard, Handler handler,
           RouteOptions options = {});
  void addRegex(const std::string& method, const std::string& pattern, Guard guard, Handler handler,
                RouteOptions options = {});
  Answer dispatch(Request& request) const;
  std::size_t size() const;

 private:
  struct Route;
  std::vector<std::unique_ptr<Route>> routes_;
};

// Runs a guard; true when the request may proceed, else the refusal is in the answer.
bool checkGuard(Guard guard, const Request& request, Answer& answer, const RouteOptions& options = {});

// Installs the table as the server's one catch-all handler for every method, with the
// static fallback and the error page.
void installRouteTable(httplib::Server& server, std::shared_ptr<const RouteTable> table);

// The folder of the static fallback: "public" in the working directory.
std::string fallbackFolder();

// Matches a "@name" pattern against a path; the captures go to `out`.
bool matchPattern(const std::string& pattern, const std::string& path, std::vector<std::pair<std::string, std::string>>& out);

// {"success":false,"error":error} and {"success":true,"message":message}, the two answers
// most routes give.
using util::failureReply;
using util::successMessageReply;

// The compact-JSON reply helpers.
std::string jsonSuccessCount(const util::Json& data, std::int64_t count);
std::string jsonSuccessMessage(const util::Json& data, const std::string& message);

}  // namespace api
