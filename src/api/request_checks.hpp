// What every request must meet before any route sees it, and the limits on what one
// request may cost the server. Pure functions of the request's headers; thread-safe.
//
// - Cross-site: a state-changing request (POST, PUT, PATCH, DELETE) whose Origin, or
//   without one whose Referer, names another host than the request's Host is refused. The
//   local programs send neither header and pass.
// - Body type: a state-changing request whose non-empty body declares a type other than
//   JSON is refused (a form posted from another site cannot pass as JSON). A body without
//   a declared type is read as before.
// - Body size: ordinary routes accept up to kRequestBodyBytes; the import routes, which
//   carry whole exports, up to kImportBodyBytes and only for a signed-in operator.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace api {

inline constexpr std::size_t kRequestBodyBytes = std::size_t{4} << 20;
// A configuration-files export of every device's backups, in Base64, is the largest body
// any page sends.
inline constexpr std::size_t kImportBodyBytes = std::size_t{256} << 20;

struct Refusal {
  int status = 0;
  std::string body;  // compact JSON
};

bool isStateChanging(std::string_view method);

// The host[:port] of an absolute URL ("http://a:1/x" -> "a:1"); "" when there is none.
std::string urlAuthority(std::string_view url);

std::optional<Refusal> crossSiteRefusal(std::string_view method, std::string_view origin, std::string_view referer,
                                        std::string_view host);

std::optional<Refusal> bodyTypeRefusal(std::string_view method, std::string_view contentType, std::size_t bodySize);

// The import routes ("/api/<x>/import") may carry kImportBodyBytes.
bool isImportPath(std::string_view path);

std::optional<Refusal> bodySizeRefusal(std::size_t declaredBytes, std::size_t limit);

// Request data quoted in a console line: at most `maxChars` bytes, then "... (N bytes)".
std::string consoleQuote(std::string_view text, std::size_t maxChars = 200);

}  // namespace api
