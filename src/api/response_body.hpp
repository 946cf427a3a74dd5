// The one way an answer's body reaches the HTTP library.
//
// Left to itself the library compresses every text body for a browser with Brotli at its
// slowest setting, on every request: about 3 ms for a 1 KB stylesheet, 0.4 s for the chart
// script and seconds for a large JSON document. Bodies are therefore compressed here, with gzip
// at its fastest level when the client takes gzip and the body is worth it, and handed to the
// library as a sized content provider, which it sends as it stands (ranges and HEAD included).
// Where the library would leave the body alone anyway (no coding it knows asked for, no range),
// the body is handed over plainly, in the same bytes.
#pragma once

#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace api {

// Sets body, Content-Type and, when compressed, Content-Encoding and Vary. Leaves the status
// and other headers alone.
void setResponseBody(const httplib::Request& req, httplib::Response& res, std::string body,
                     const std::string& contentType);

// Exposed for tests: gzip of `text` at the fastest level.
std::string gzipFast(const std::string& text);

}  // namespace api
