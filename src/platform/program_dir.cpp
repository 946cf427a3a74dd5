/*
 * Gives the running program's path by reading the /proc/self/exe link, or the current directory
 * joined with "program" when that fails.
 */
#include "platform/program_dir.hpp"

#include <system_error>

namespace platform {

std::filesystem::path programPath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec) / "program";
  return path;
}

std::filesystem::path programDir() { return programPath().parent_path(); }

}  // namespace platform
