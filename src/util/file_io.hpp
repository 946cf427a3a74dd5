// Whole-file reads and safe whole-file writes, used for the settings files, key files and
// hand-off files of the data folder.
//
// writeFileAtomic writes a temporary file beside the target and renames it into place, so a
// reader never sees half a file and a crash leaves the old file; the mode applies from the
// first byte, so a secret is never readable by others even briefly.
// createFileOnce is for files that must be made exactly once (keys, tokens): when two
// processes race, the first file stands and both read it. Thread-safe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// Whether `path` is a regular file / a folder / anything at all (following links); false on
// any error and for an empty path.
bool isRegularFile(const std::filesystem::path& path);
bool isDirectory(const std::filesystem::path& path);
bool pathExists(const std::filesystem::path& path);

// Whether `path`, with every link resolved (as far as it exists), lies inside `folder` or is
// `folder` itself. Neither need exist; false on any error. The one confinement test for
// names taken from requests and rows.
bool isWithinFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

// The whole file, or nullopt when it cannot be read. Throws nothing.
std::optional<std::string> readFile(const std::filesystem::path& path);
// The whole file; throws std::runtime_error("cannot read <path>") when it cannot be read.
std::string readFileOrThrow(const std::filesystem::path& path);
// false on failure, with the system's reason in `error` when given.
bool writeFileAtomic(const std::filesystem::path& path, std::string_view content, mode_t mode,
                     std::string* error = nullptr);
// As writeFileAtomic; throws std::runtime_error("cannot write <path>: <reason>") on failure.
void writeFileAtomicOrThrow(const std::filesystem::path& path, std::string_view content, mode_t mode);
// Creates `path` with `content` unless it exists; returns the file's content afterwards
// (the racing winner's), or nullopt when it can be neither created nor read.
std::optional<std::string> createFileOnce(const std::filesystem::path& path, std::string_view content, mode_t mode);

}  // namespace util
