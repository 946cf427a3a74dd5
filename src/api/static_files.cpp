/*
 * Maps request paths to files under a folder and sends them. serveFallback first percent-decodes
 * the raw path and strips leading slashes. resolveUnder then refuses any path that would leave the
 * folder, and a folder is swapped for its index page. sendStaticFile answers 304 when
 * If-None-Match equals the ETag that etagFor builds from size and modification time; otherwise it
 * sends 200 with a content type chosen by mimeTypeFor. staticFolder names the "static" folder
 * beside the program.
 */
#include "api/static_files.hpp"

#include <httplib.h>
#include <sys/stat.h>

#include "api/response_body.hpp"
#include "platform/program_dir.hpp"
#include "util/file_io.hpp"
#include "util/strings.hpp"

namespace fs = std::filesystem;

namespace api {
namespace {
// Only a "%" followed by two hex digits is decoded; for example "a%20b" becomes "a b". A "%"
// without two hex digits after it, such as a trailing "%4", is copied as is. Decoding can produce
// "/", ".." or NUL, which resolveUnder checks afterwards.
std::string percentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}
}  // namespace

fs::path staticFolder() { return platform::programDir() / "static"; }

std::optional<fs::path> resolveUnder(const fs::path& folder, const std::string& relative) {
  // Refused: empty text, absolute paths, an embedded NUL (which a decoded "%00" can produce) and
  // backslashes.
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos ||
      relative.find('\\') != std::string::npos)
    return std::nullopt;
  const fs::path rel(relative);
  // Any ".." component is refused, even one like "a/../b" that would end up inside the folder.
  for (const auto& part : rel) {
    if (part == "..") return std::nullopt;
  }
  std::error_code ec;
  // weakly_canonical resolves the existing part of the folder, links included, so the containment
  // check compares real locations.
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return std::nullopt;
  // Symbolic links inside the folder may not lead outside it.
  if (!util::isWithinFolder(base / rel, base)) return std::nullopt;
  return base / rel;
}

std::string mimeTypeFor(const fs::path& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},          {".css", "text/css"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},    {".json", "application/json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},          {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},          {".ico", "image/x-icon"},
      {".txt", "text/plain"},        {".cfg", "text/plain"},         {".zip", "application/zip"},
      {".woff2", "font/woff2"},      {".map", "application/json"}};
  // The extension is lowercased, so ".PNG" matches ".png". Only the last extension counts:
  // "x.tar.gz" gives ".gz", which is not listed, so it is sent as text/plain.
  const std::string ext = util::toLower(path.extension().string());
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "text/plain";
}

std::string etagFor(const fs::path& path) {
  // The tag is the quoted size, seconds and nanoseconds of the modification time, for example
  // "512-<sec>-<nsec>". Rewriting the file changes the tag. It is empty when stat fails.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return "";
  return "\"" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "-" +
         std::to_string(st.st_mtim.tv_nsec) + "\"";
}

bool sendStaticFile(const httplib::Request& req, httplib::Response& res, const fs::path& path) {
  if (!isRegularFile(path)) return false;
  const std::string etag = etagFor(path);
  // The comparison is exact, so a list of tags or a weak W/ tag never gets a 304. An empty tag
  // never matches.
  if (!etag.empty() && req.get_header_value("If-None-Match") == etag) {
    res.status = 304;
    res.set_header("ETag", etag);
    return true;
  }
  // A read that fails after the regular-file check returns false with nothing set.
  auto content = util::readFile(path);
  if (!content) return false;
  res.status = 200;
  res.set_header("ETag", etag);
  setResponseBody(req, res, std::move(*content), mimeTypeFor(path));
  return true;
}

void serveFallback(const httplib::Request& req, httplib::Response& res, const fs::path& folder,
                   const std::string& rawPath) {
  std::string relative = percentDecode(rawPath);
  while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  fs::path target;
  if (relative.empty()) {
    target = folder;
  } else {
    auto resolved = resolveUnder(folder, relative);
    if (!resolved) {
      res.status = 400;
      return;
    }
    target = *resolved;
  }
  std::error_code ec;
  if (fs::is_directory(target, ec)) {
    if (isRegularFile(target / "index.html")) target /= "index.html";
    else if (isRegularFile(target / "index.htm")) target /= "index.htm";
    else {
      res.status = 404;
      return;
    }
  }
  if (!isRegularFile(target)) {
    res.status = 404;
    return;
  }
  // The file passed the regular-file check, so a false return here means it could not be read.
  if (!sendStaticFile(req, res, target)) res.status = 403;
}

}  // namespace api
