#include "api/response_body.hpp"

#include <httplib.h>
#include <zlib.h>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "util/strings.hpp"

namespace api {
namespace {

// Below this a compressed body saves less than the headers that announce it.
constexpr std::size_t kCompressFrom = 1024;

// The types the library would compress on its own (and so the ones it must not be handed
// as a plain body).
bool compressibleType(std::string_view contentType) {
  const std::string_view type = contentType.substr(0, contentType.find(';'));
  for (std::string_view known : {"application/json", "application/javascript", "application/xml",
                                 "application/xhtml+xml", "image/svg+xml"})
    if (util::equalsIgnoreCase(type, known)) return true;
  return type.size() >= 5 && util::equalsIgnoreCase(type.substr(0, 5), "text/");
}

bool acceptsGzip(const httplib::Request& req) {
  for (const auto& part : util::split(req.get_header_value("Accept-Encoding"), ',')) {
    const std::string item = util::toLower(util::trimBlank(part));
    const std::string coding = util::trimBlank(item.substr(0, item.find(';')));
    if (coding != "gzip" && coding != "*") continue;
    // "gzip;q=0" is a refusal.
    const auto q = item.find("q=");
    if (q != std::string::npos && util::trimBlank(item.substr(q + 2)).find_first_not_of("0.") == std::string::npos)
      continue;
    return true;
  }
  return false;
}

// The library cuts a provider's ranges without looking at its size, and would read past the end
// of the body for a range that runs beyond it. Such a Range header is ignored (a server may), and
// the whole body is sent.
void dropRangesPastTheEnd(const httplib::Request& req, std::size_t size) {
  const auto last = static_cast<long long>(size) - 1;
  for (const auto& [first, end] : req.ranges) {
    if (first == -1) continue;  // "-N", the last N bytes: the library cuts that one to the body
    if (first > last || end > last) {  // "N-" has end -1
      // The ranges are only read when the answer is written, after this.
      const_cast<httplib::Request&>(req).ranges.clear();
      return;
    }
  }
}

// The library sends a plain body as it stands when the client names neither of the codings it
// would compress with (it looks for the words, q-values aside) and asks for no range.
bool libraryLeavesPlain(const httplib::Request& req) {
  if (!req.ranges.empty()) return false;
  // The first of repeated headers, as the library reads it.
  const auto [it, end] = req.headers.equal_range("Accept-Encoding");
  if (it == end) return true;
  const std::string& accepted = it->second;
  return accepted.find("gzip") == std::string::npos && accepted.find("br") == std::string::npos;
}

}  // namespace

std::string gzipFast(const std::string& text) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip could not start");
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (done != Z_STREAM_END) throw std::runtime_error("gzip failed");
  return out;
}

void setResponseBody(const httplib::Request& req, httplib::Response& res, std::string body,
                     const std::string& contentType) {
  if (body.empty() || !compressibleType(contentType)) {
    res.set_content(std::move(body), contentType.c_str());
    return;
  }
  res.set_header("Vary", "Accept-Encoding");
  if (body.size() >= kCompressFrom && acceptsGzip(req)) {
    body = gzipFast(body);
    res.set_header("Content-Encoding", "gzip");
  }
  dropRangesPastTheEnd(req, body.size());
  if (libraryLeavesPlain(req)) {
    // The same bytes as through the provider, without the provider's per-answer stream.
    res.set_content(std::move(body), contentType.c_str());
    return;
  }
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(shared->size(), contentType.c_str(),
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

}  // namespace api
