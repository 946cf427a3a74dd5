// Where the running program lives: the folder of /proc/self/exe. Thread-safe.
#pragma once

#include <filesystem>

namespace platform {

std::filesystem::path programPath();
std::filesystem::path programDir();

}  // namespace platform
