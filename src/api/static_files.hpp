// Files sent from disk: the static-file sender (content type by extension, an ETag and 304
// for a matching If-None-Match), the static fallback for unanswered requests, and the one
// place that turns a name taken from a request into a path under a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/file_io.hpp"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace api {

// `relative` joined under `folder`, or nullopt when it would leave the folder (a ".."
// segment, an absolute path, a symbolic link pointing out). The result need not exist.
std::optional<std::filesystem::path> resolveUnder(const std::filesystem::path& folder, const std::string& relative);

using util::isRegularFile;

// Content type by extension, for the sender and the fallback ("text/plain" when unknown).
std::string mimeTypeFor(const std::filesystem::path& path);
std::string etagFor(const std::filesystem::path& path);

// Writes the file as the answer (200 with ETag, or 304); returns false (nothing written)
// when the file does not exist or cannot be read.
bool sendStaticFile(const httplib::Request& req, httplib::Response& res, const std::filesystem::path& path);

// The static fallback: 400 for a path that leaves the folder, index.html / index.htm for a
// folder, 404 missing, 403 unreadable; empty bodies.
void serveFallback(const httplib::Request& req, httplib::Response& res, const std::filesystem::path& folder,
                   const std::string& rawPath);

// The folder "static" beside the program.
std::filesystem::path staticFolder();

}  // namespace api
