/*
 * Whole-file reads and writes built on POSIX calls and std::filesystem. Every write goes through
 * writeTemp, which creates a uniquely named temporary beside the target with O_EXCL and the final
 * mode, writes all of it and fsyncs it. writeFileAtomic then renames that temporary over the
 * target, while createFileOnce hard-links it so that a file already there is kept. When a step
 * fails after the temporary exists, the temporary is unlinked. The path queries pass an
 * error_code, so a filesystem failure reads as false instead of throwing.
 */
#include "util/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace util {
namespace {
// Atomic, so two threads never draw the same number for their temporary names.
std::atomic<unsigned> tempCounter{0};

std::filesystem::path tempBeside(const std::filesystem::path& path) {
  // For example, "keys.json" in process 4242 with counter 7 gives "keys.json.tmp.4242.7", in the
  // same folder as the target.
  return path.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(tempCounter++);
}

// write may accept fewer bytes than asked, so the loop drops what was written and retries the
// rest; an interrupted call is retried, and any other error gives false.
bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes a fresh temporary file; returns its path, or empty on failure.
std::filesystem::path writeTemp(const std::filesystem::path& path, std::string_view content, mode_t mode,
                                std::string* error) {
  std::error_code ec;
  // Its error is ignored here: a missing folder shows up as the open failure just below.
  std::filesystem::create_directories(path.parent_path(), ec);
  const auto temp = tempBeside(path);
  // O_EXCL never reuses an existing file, and the mode (less the process umask) holds from
  // creation.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return {};
  }
  // The fsync puts the data on disk before the caller renames or links the file.
  const bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
  // errno is saved before close, which may change it.
  const int savedErrno = errno;
  ::close(fd);
  if (!ok) {
    if (error) *error = std::strerror(savedErrno);
    ::unlink(temp.c_str());
    return {};
  }
  return temp;
}
}  // namespace

bool isRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool isDirectory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool pathExists(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

// Compares the two resolved paths component by component over the folder's length: folder /data
// holds /data/keys/a, but not /database, because "database" differs from "data".
bool isWithinFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto base = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto real = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  auto b = base.begin(), r = real.begin();
  for (; b != base.end(); ++b, ++r) {
    // A path that ends before the folder does, such as a parent of it, is outside.
    if (r == real.end() || *b != *r) return false;
  }
  return true;
}

std::string readFileOrThrow(const std::filesystem::path& path) {
  auto content = readFile(path);
  if (!content) throw std::runtime_error("cannot read " + path.string());
  return std::move(*content);
}

// Binary mode, so bytes come back unchanged.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // An empty file gives an empty string, not nullopt; only a failed read counts.
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

bool writeFileAtomic(const std::filesystem::path& path, std::string_view content, mode_t mode, std::string* error) {
  const auto temp = writeTemp(path, content, mode, error);
  if (temp.empty()) return false;
  // The temporary sits in the target's folder, so the rename stays on one filesystem and replaces
  // the target in one step.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    if (error) *error = std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

void writeFileAtomicOrThrow(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  std::string error;
  if (!writeFileAtomic(path, content, mode, &error))
    throw std::runtime_error("cannot write " + path.string() + ": " + error);
}

std::optional<std::string> createFileOnce(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  // A file that already exists is returned without writing anything.
  if (auto existing = readFile(path)) return existing;
  const auto temp = writeTemp(path, content, mode, nullptr);
  if (!temp.empty()) {
    // link() refuses to replace an existing file: whoever linked first wins.
    (void)::link(temp.c_str(), path.c_str());
    ::unlink(temp.c_str());
  }
  // Read again so that every racer returns the winner's content; when writeTemp failed, this still
  // returns a file someone else made.
  return readFile(path);
}

}  // namespace util
