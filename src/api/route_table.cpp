// One catch-all handler per method hands every request to the table, so HEAD, OPTIONS and
// unknown paths reach the same static fallback, and the table, not the HTTP library,
// decides every answer.
#include "api/route_table.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "api/request_checks.hpp"
#include "api/response_body.hpp"
#include "api/static_files.hpp"
#include "core/auth.hpp"
#include "core/server_log.hpp"
#include "shared/data_folder.hpp"
#include "shared/service_token.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/regex.hpp"
#include "util/strings.hpp"

namespace fs = std::filesystem;

namespace api {

// `regex` is set only for Kind::Regex, and `path` holds the exact path, the @-pattern or the regex
// text, depending on the kind.
struct RouteTable::Route {
  enum class Kind { Exact, Pattern, Regex };
  std::string method;
  Kind kind;
  std::string path;
  std::unique_ptr<util::Regex> regex;
  Guard guard;
  Handler handler;
  RouteOptions options;
};

// ---- Request ----

std::string Request::header(const std::string& name) const {
  // A Request with no library request behind it has no headers and reads every name as empty.
  return raw ? raw->get_header_value(name.c_str()) : std::string();
}

bool Request::hasParam(const std::string& name) const { return params.count(name) > 0; }

std::string Request::param(const std::string& name, const std::string& fallback) const {
  auto it = params.find(name);
  return it == params.end() ? fallback : it->second;
}

// The text read is the one param returns for the name, and util::requireInt64 turns it into the
// number.
std::int64_t Request::intParam(const std::string& name) const { return util::requireInt64(param(name)); }

std::string Request::cookie(const std::string& name) const {
  auto it = cookies.find(name);
  return it == cookies.end() ? std::string() : it->second;
}

const core::AuthResult& Request::session() const {
  // The session is looked up once per Request from the "session_token" cookie and reused by every
  // later guard and handler call.
  if (!cachedSession) cachedSession = core::getRequestSession(cookie("session_token"));
  return *cachedSession;
}

// ---- Answer ----

void Answer::setHeader(const std::string& name, const std::string& value) {
  // Names compare case-sensitively; a repeated name replaces the first value in place and keeps
  // the header order. writeAnswer, by contrast, picks out Content-Type in any case.
  for (auto& [n, v] : headers) {
    if (n == name) {
      v = value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

std::string Answer::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return "";
}

// Every send marks the answer as matched, which is what keeps dispatch from falling through to the
// static files.
void Answer::send(int newStatus, std::string newBody, const std::string& contentType) {
  kind = Kind::Send;
  matched = true;
  status = newStatus;
  body = std::move(newBody);
  setHeader("Content-Type", contentType);
}

void Answer::json(const util::Json& value, int newStatus) { jsonText(util::dumpJson(value), newStatus); }

void Answer::jsonText(std::string compactJson, int newStatus) {
  send(newStatus, std::move(compactJson), "application/json");
}

// No Content-Type is set, so writeAnswer hands the empty body over without compression.
void Answer::redirect(const std::string& target, int newStatus) {
  kind = Kind::Send;
  matched = true;
  status = newStatus;
  body.clear();
  setHeader("Location", target);
}

// For a Raw answer writeAnswer uses only rawFile; any status or headers set on the answer are not
// written.
void Answer::sendFile(const std::string& path) {
  kind = Kind::Raw;
  matched = true;
  rawFile = path;
}

// ---- guards ----

bool isLoopbackAddress(const std::string& address) {
  if (address == "::1") return true;
  std::string v4 = address;
  if (util::startsWith(v4, "::ffff:")) v4 = v4.substr(7);
  return util::startsWith(v4, "127.");
}

namespace {

// The local programs (the backup scheduler, the dashboard's own scheduler thread) carry the
// per-installation token instead of a session.
bool carriesServiceToken(const Request& request) {
  const std::string presented = request.header(shared::kServiceTokenHeader);
  // A request without the header never touches the token file.
  if (presented.empty()) return false;
  try {
    // Loading may create the token on first use. Any failure counts as no token, so the request
    // falls through to the session check.
    return shared::tokensEqual(presented, shared::loadOrCreateServiceToken(shared::dataFolder()));
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[BACKUP API] Service token unavailable: ") + e.what());
    return false;
  }
}

}  // namespace

// Returns true when the handler may run. On false, the refusal has already been written into
// `answer`. The order of checks is: Open, Loopback, service token, session, then the role.
bool checkGuard(Guard guard, const Request& request, Answer& answer, const RouteOptions& options) {
  if (guard == Guard::Open) return true;
  if (guard == Guard::Loopback) {
    if (isLoopbackAddress(request.remoteAddr)) return true;
    answer.jsonText(R"({"success":false,"error":"Forbidden"})", 403);
    return false;
  }
  if (guard == Guard::ServiceTokenOrOperator) {
    if (carriesServiceToken(request)) return true;
    // Without a valid token, the route is guarded like OperatorOrAdmin, whose refusals answer with
    // status 200.
    guard = Guard::OperatorOrAdmin;
  }
  const bool page = guard == Guard::Page || guard == Guard::PageSyslogOnly;
  const auto& session = request.session();
  if (!session.success) {
    if (!options.sessionRefusedLine.empty()) util::consoleLine(options.sessionRefusedLine);
    // Page guards redirect to the login target, Session401Text answers plain text, and every other
    // guard answers JSON. Only the 401 variants use status 401; the rest keep 200 with success
    // false.
    if (page) {
      answer.redirect(options.loginTarget);
    } else if (guard == Guard::Session401Text) {
      answer.send(401, "Unauthorized");
    } else {
      const bool with401 = guard == Guard::Session401 || guard == Guard::OperatorOrAdmin401;
      answer.jsonText(R"({"success":false,"error":"Unauthorized"})", with401 ? 401 : 200);
    }
    return false;
  }
  switch (guard) {
    case Guard::Admin:
      if (!core::isAdminSession(session)) {
        // jsonText is given no status here, so the refusal carries its default.
        answer.jsonText(R"({"success":false,"error":"You don't have permission for this action"})");
        return false;
      }
      return true;
    case Guard::OperatorOrAdmin:
    case Guard::OperatorOrAdmin401:
      if (!core::canModifySession(session)) {
        util::Json refusal = util::Json::object();
        refusal["success"] = false;
        refusal["error"] = options.readOnlyError;
        answer.json(refusal, guard == Guard::OperatorOrAdmin401 ? 403 : 200);
        return false;
      }
      return true;
    case Guard::PageSyslogOnly:
      if (core::isSyslogOnlyMode()) {
        answer.send(403, "Access denied in Syslog Only Mode");
        return false;
      }
      return true;
    // Session, Session401, Page and Session401Text need only the signed-in session checked above.
    default:
      return true;
  }
}

Handler replyingFailures(Handler handler, std::string consolePrefix, std::string replyPrefix) {
  return [handler = std::move(handler), consolePrefix = std::move(consolePrefix),
          replyPrefix = std::move(replyPrefix)](const Request& request, Answer& answer) {
    // Only std::exception is caught, and its reply replaces whatever the handler had set. Anything
    // else propagates to installRouteTable's catch-all and its 502 page.
    try {
      handler(request, answer);
    } catch (const std::exception& e) {
      if (!consolePrefix.empty()) util::consoleLine(consolePrefix + e.what());
      answer.json(util::failureReply(replyPrefix + e.what()));
    }
  };
}

namespace {
// One counter is shared by every handler wrapped in limitedSlowWork, so the limit is on their
// total across all routes.
std::atomic<int> slowWorkRunning{0};
}  // namespace

Handler limitedSlowWork(Handler handler) {
  return [handler = std::move(handler)](const Request& request, Answer& answer) {
    // The slot is taken before the test, so concurrent callers cannot both see a free slot. With
    // kSlowWorkSlots at N, the caller that finds N already running is refused and gives its
    // increment back.
    if (slowWorkRunning.fetch_add(1) >= kSlowWorkSlots) {
      slowWorkRunning.fetch_sub(1);
      answer.setHeader("Retry-After", "5");
      answer.json(util::failureReply(kBusyError), 503);
      return;
    }
    // The destructor releases the slot even when the handler throws.
    struct Leave {
      ~Leave() { slowWorkRunning.fetch_sub(1); }
    } leave;
    handler(request, answer);
  };
}

// ---- matching ----

bool matchPattern(const std::string& pattern, const std::string& path,
                  std::vector<std::pair<std::string, std::string>>& out) {
  // `p` walks the pattern and `s` the path. Example: "/api/restore/progress/@sessionId" against
  // "/api/restore/progress/abc" captures sessionId=abc. With "/f/@name.json", the parameter stops
  // at '.', so "/f/report.json" gives name=report.
  std::size_t p = 0, s = 0;
  out.clear();
  while (p < pattern.size()) {
    if (pattern[p] == '@') {
      std::size_t nameEnd = p + 1;
      while (nameEnd < pattern.size() && (std::isalnum(static_cast<unsigned char>(pattern[nameEnd])) || pattern[nameEnd] == '_'))
        ++nameEnd;
      const std::string name = pattern.substr(p + 1, nameEnd - p - 1);
      // A parameter runs to the next "/" or to the first character of the literal after it.
      const char stop = nameEnd < pattern.size() ? pattern[nameEnd] : '/';
      std::size_t valueEnd = s;
      while (valueEnd < path.size() && path[valueEnd] != '/' && path[valueEnd] != stop) ++valueEnd;
      // An empty parameter fails the match, so "/api/x/" does not match "/api/x/@id".
      if (valueEnd == s) return false;
      out.emplace_back(name, path.substr(s, valueEnd - s));
      s = valueEnd;
      p = nameEnd;
    } else {
      if (s >= path.size() || path[s] != pattern[p]) return false;
      ++s;
      ++p;
    }
  }
  // Leftover path characters fail the match; a pattern must cover the whole path.
  return s == path.size();
}

RouteTable::RouteTable() = default;
RouteTable::~RouteTable() = default;
std::size_t RouteTable::size() const { return routes_.size(); }

void RouteTable::add(const std::string& method, const std::string& path, Guard guard, Handler handler,
                     RouteOptions options) {
  auto route = std::make_unique<Route>();
  route->method = method;
  // Any '@' in the path makes the route a pattern.
  route->kind = path.find('@') == std::string::npos ? Route::Kind::Exact : Route::Kind::Pattern;
  route->path = path;
  route->guard = guard;
  route->handler = std::move(handler);
  route->options = std::move(options);
  routes_.push_back(std::move(route));
}

void RouteTable::addRegex(const std::string& method, const std::string& pattern, Guard guard, Handler handler,
                          RouteOptions options) {
  auto route = std::make_unique<Route>();
  route->method = method;
  route->kind = Route::Kind::Regex;
  route->path = pattern;
  // The expression is compiled once, when the route is added.
  route->regex = std::make_unique<util::Regex>(pattern);
  route->guard = guard;
  route->handler = std::move(handler);
  route->options = std::move(options);
  routes_.push_back(std::move(route));
}

Answer RouteTable::dispatch(Request& request) const {
  Answer answer;
  const auto& m = request.method;
  // HEAD, OPTIONS, PATCH and any other method return an unmatched answer, and go to the static
  // fallback.
  if (m != "GET" && m != "POST" && m != "PUT" && m != "DELETE") return answer;
  // Kept so that parameters captured for a route that passes can be undone before the next route
  // is tried.
  const auto baseParams = request.params;
  std::vector<std::pair<std::string, std::string>> captured;
  // Routes are tried in the order they were added, and the first answer that is not Pass is
  // returned.
  for (const auto& route : routes_) {
    if (route->method != m) continue;
    request.captures.clear();
    switch (route->kind) {
      case Route::Kind::Exact:
        if (route->path != request.path) continue;
        break;
      case Route::Kind::Pattern:
        if (!matchPattern(route->path, request.path, captured)) continue;
        // Ahead of a query or form value of the same name: "/api/x/3?id=7" is about 3.
        for (const auto& [name, value] : captured)
          request.params.emplace_hint(request.params.lower_bound(name), name, value);
        break;
      case Route::Kind::Regex: {
        auto match = route->regex->match(request.path);
        // A match must span the whole path, from offset 0 to its end.
        if (!match || match->offsets[0].first != 0 || match->offsets[0].second != request.path.size()) continue;
        for (std::size_t i = 1; i < match->size(); ++i) request.captures.push_back(match->group(i));
        break;
      }
    }
    answer = Answer{};
    // onArrival runs before the guard, so it also runs for requests the guard refuses.
    if (route->options.onArrival) route->options.onArrival(request);
    if (checkGuard(route->guard, request, answer, route->options)) route->handler(request, answer);
    // A Pass answer, whether from the handler or left by a guard that passed, hands the request on
    // to the next route with the original parameters.
    if (answer.kind == Answer::Kind::Pass) {
      request.params = baseParams;
      continue;
    }
    // A route that neither answered nor passed throws, and installRouteTable turns that into its
    // 502 page.
    if (answer.kind == Answer::Kind::None)
      throw std::runtime_error("Missing route action, did you forget to use `resp` in your route?");
    return answer;
  }
  return Answer{};
}

std::string fallbackFolder() {
  std::error_code ec;
  // If the working directory cannot be read, the result is the relative "public".
  return (fs::current_path(ec) / "public").string();
}

// ---- reply helpers ----

std::string jsonSuccessCount(const util::Json& data, std::int64_t count) {
  util::Json doc = util::Json::object();
  doc["success"] = true;
  doc["data"] = data;
  doc["count"] = count;
  return util::dumpJson(doc);
}

std::string jsonSuccessMessage(const util::Json& data, const std::string& message) {
  util::Json doc = util::Json::object();
  doc["success"] = true;
  doc["data"] = data;
  // An empty message leaves the key out.
  if (!message.empty()) doc["message"] = message;
  return util::dumpJson(doc);
}

// ---- installation on the HTTP server ----

namespace {

// The result is a view into `text`, valid only while the header it came from lives.
std::string_view trimmedBlank(std::string_view text) {
  constexpr std::string_view blank = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// Read on every request: the parts are looked at in place, and only the cookies kept are
// copied. The first of repeated names wins.
std::map<std::string, std::string> parseCookies(std::string_view header) {
  std::map<std::string, std::string> cookies;
  // The loop runs once past the last ';' so the final part is read. Example: "a=1; b=2; a=3" gives
  // a=1 and b=2. An empty header ends without a cookie.
  for (std::size_t start = 0; start <= header.size();) {
    const auto end = std::min(header.find(';', start), header.size());
    const std::string_view part = header.substr(start, end - start);
    start = end + 1;
    const auto eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = trimmedBlank(part.substr(0, eq));
    // Only the first '=' splits name from value, so "t=x=y" keeps "x=y". Parts without a name are
    // skipped.
    if (!name.empty()) cookies.try_emplace(std::string(name), trimmedBlank(part.substr(eq + 1)));
  }
  return cookies;
}

// The first Cookie header, unread when there is none, as the library's get_header_value.
std::string_view cookieHeader(const httplib::Request& req) {
  const auto found = req.headers.equal_range("Cookie");
  // Returns an empty view when there is no Cookie header.
  return found.first == found.second ? std::string_view() : std::string_view(found.first->second);
}

std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Line feeds become "<br>" so a multi-line message stays readable. Single quotes are left as
    // they are.
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
  return out;
}

void writeAnswer(Answer& answer, const httplib::Request& req, httplib::Response& res) {
  // A Raw answer is served as a static file, and the answer's status and headers are not written.
  if (answer.kind == Answer::Kind::Raw) {
    sendStaticFile(req, res, answer.rawFile);
    return;
  }
  res.status = answer.status;
  std::string contentType;
  for (const auto& [name, value] : answer.headers) {
    // Content-Type is left to setResponseBody, which also decides on compression.
    if (util::equalsIgnoreCase(name, "Content-Type")) contentType = value;
    else res.set_header(name.c_str(), value);
  }
  // httplib writes the body's type itself; an empty body still carries the type given.
  if (!contentType.empty()) {
    setResponseBody(req, res, std::move(answer.body), contentType);
  } else {
    // An answer without a type, such as a redirect, gets its body set directly and is never
    // compressed.
    res.body = std::move(answer.body);
  }
}

void errorPage(const httplib::Request& req, httplib::Response& res, const std::string& message) {
  // Every unhandled failure answers 502 with the escaped message.
  res.status = 502;
  setResponseBody(req, res,
                  "<!DOCTYPE html><html><head><title>Error</title></head><body><h1>Internal error</h1><p>" +
                      htmlEscape(message) + "</p></body></html>",
                  "text/html;charset=utf-8");
}

}  // namespace

void installRouteTable(httplib::Server& server, std::shared_ptr<const RouteTable> table) {
  // The table is captured by shared pointer, so it lives as long as the server holds these
  // handlers.
  auto handler = [table](const httplib::Request& req, httplib::Response& res) {
    core::countRequest();
    try {
      Request request;
      request.method = req.method;
      const auto query = req.target.find('?');
      // The path excludes the query string; query values reach the parameters from req.params
      // below.
      request.path = req.target.substr(0, query);
      // The body is not copied: the HTTP library's request lives until this handler returns
      // and nothing reads its body after us.
      request.body = std::move(const_cast<httplib::Request&>(req).body);
      request.remoteAddr = req.remote_addr;
      request.raw = &req;
      request.cookies = parseCookies(cookieHeader(req));
      // Both checks pass every other method; the headers they read are only looked up for these.
      std::optional<Refusal> refusal;
      // Only state-changing methods are checked, and the body-type check runs only when the
      // cross-site check passed.
      if (isStateChanging(req.method)) {
        refusal = crossSiteRefusal(req.method, req.get_header_value("Origin"), req.get_header_value("Referer"),
                                   req.get_header_value("Host"));
        if (!refusal) refusal = bodyTypeRefusal(req.method, req.get_header_value("Content-Type"), request.body.size());
      }
      if (refusal) {
        res.status = refusal->status;
        setResponseBody(req, res, refusal->body, "application/json");
        return;
      }
      // Query and form values are added only after the checks pass. Pattern captures are later
      // placed ahead of them.
      for (const auto& [name, value] : req.params) request.params.emplace(name, value);
      Answer answer = table->dispatch(request);
      // Unmatched requests, HEAD and OPTIONS among them, go to the static files.
      if (!answer.matched) {
        serveFallback(req, res, fallbackFolder(), request.path);
        return;
      }
      writeAnswer(answer, req, res);
    } catch (const std::exception& e) {
      errorPage(req, res, e.what());
    } catch (...) {
      errorPage(req, res, "unknown error");
    }
  };
  // Runs before the body is read: a body over its limit is refused unread, so what a caller
  // without a session can make the server hold stays small.
  server.set_pre_routing_handler([handler](const httplib::Request& req, httplib::Response& res) {
    // A Content-Length that does not parse counts as 0 and takes the ordinary path. A
    // Transfer-Encoding without a length counts as the largest size, so it is always weighed
    // against the limits.
    std::size_t declared = 0;
    if (req.has_header("Content-Length")) {
      declared = static_cast<std::size_t>(util::parseInt64(req.get_header_value("Content-Length")).value_or(0));
    } else if (req.has_header("Transfer-Encoding")) {
      declared = static_cast<std::size_t>(-1);  // no length known in advance
    }
    if (declared <= kRequestBodyBytes) {
      // A GET has no body to read and would reach the same handler through the library's
      // ".*" pattern, matched anew with std::regex on every request; a path with a line break
      // or NUL in it is the one kind the pattern may not match, and takes that way still.
      if (req.method != "GET" || req.path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return httplib::Server::HandlerResponse::Unhandled;
      handler(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    std::size_t limit = kRequestBodyBytes;
    // The session is looked up from the raw cookie header because no Request has been built yet.
    // Only a session that may modify gets the import limit.
    if (isImportPath(req.path) &&
        core::canModifySession(core::getRequestSession(parseCookies(cookieHeader(req))["session_token"])))
      limit = kImportBodyBytes;
    const auto refusal = bodySizeRefusal(declared, limit);
    // A body within the chosen limit is left to the library to read normally.
    if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
    // The unread body is still on the connection and must never be read as a next request:
    // the provider sends the whole answer, then reports a failure, which makes the server
    // close the connection.
    res.status = refusal->status;
    res.set_header("Connection", "close");
    res.set_content_provider(refusal->body.size(), "application/json",
                             [body = refusal->body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               sink.write(body.data() + offset, length);
                               // Returning false after writing the full answer is what makes the
                               // server close the connection, as the comment above explains.
                               return false;
                             });
    return httplib::Server::HandlerResponse::Handled;
  });
  // Every method the table or the fallback serves is routed to the same handler.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
}

}  // namespace api
