/*
 * Checks on an incoming request. Each refusal helper returns a Refusal with a status and a JSON
 * body, or nothing when the request passes.
 */
#include "api/request_checks.hpp"

#include "util/strings.hpp"

namespace api {

// Only these four methods are checked by the cross-site and body-type refusals. Any other method
// passes them.
bool isStateChanging(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

std::string urlAuthority(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return "";
  std::string_view rest = url.substr(scheme + 3);
  const auto end = rest.find_first_of("/?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  // user:password@host is not a form browsers send; the host is what follows the last '@'.
  const auto at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  return util::toLower(rest);
}

std::optional<Refusal> crossSiteRefusal(std::string_view method, std::string_view origin, std::string_view referer,
                                        std::string_view host) {
  if (!isStateChanging(method)) return std::nullopt;
  // Origin is used when present, otherwise Referer. When both are empty the request passes.
  std::string_view source = origin.empty() ? referer : origin;
  if (source.empty()) return std::nullopt;
  // "null" (a sandboxed or opaque origin) names no origin of ours either.
  if (!host.empty() && urlAuthority(source) == util::toLower(host)) return std::nullopt;
  return Refusal{403, R"({"success":false,"error":"Cross-site request refused"})"};
}

std::optional<Refusal> bodyTypeRefusal(std::string_view method, std::string_view contentType, std::size_t bodySize) {
  // An empty body or a missing Content-Type passes.
  if (!isStateChanging(method) || bodySize == 0 || contentType.empty()) return std::nullopt;
  // "Application/JSON; charset=utf-8" becomes "application/json". Suffix types such as
  // application/merge-patch+json also pass.
  std::string media = util::toLower(util::trimBlank(contentType.substr(0, contentType.find(';'))));
  if (media == "application/json" || (media.starts_with("application/") && media.ends_with("+json")))
    return std::nullopt;
  return Refusal{415, R"x({"success":false,"error":"The request body must be JSON (Content-Type: application/json)"})x"};
}

bool isImportPath(std::string_view path) { return path.starts_with("/api/") && path.ends_with("/import"); }

std::optional<Refusal> bodySizeRefusal(std::size_t declaredBytes, std::size_t limit) {
  // A size equal to the limit passes.
  if (declaredBytes <= limit) return std::nullopt;
  return Refusal{413, R"({"success":false,"error":"Request body too large"})"};
}

std::string consoleQuote(std::string_view text, std::size_t maxChars) {
  if (text.size() <= maxChars) return std::string(text);
  // The cut counts bytes: with maxChars 5, "abcdefgh" gives "abcde... (8 bytes)".
  return std::string(text.substr(0, maxChars)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace api
