#include "api/response_body.hpp"

#include <httplib.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

#include "util/strings.hpp"

namespace api {
namespace {

// Below this a compressed body saves less than the headers that announce it.
constexpr std::size_t kCompressFrom = 1024;

// The types the library would compress on its own (and so the ones it must not be handed
// as a plain body).
bool compressibleType(const std::string& contentType) {
  const std::string type = util::toLower(contentType.substr(0, contentType.find(';')));
  return type.rfind("text/", 0) == 0 || type == "application/json" || type == "application/javascript" ||
         type == "application/xml" || type == "application/xhtml+xml" || type == "image/svg+xml";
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
  auto shared = std::make_shared<const std::string>(std::move(body));
  res.set_content_provider(shared->size(), contentType.c_str(),
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

}  // namespace api
