// Writing bytes as C++ source, for the tools that generate the database images.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace core::tools {
// A C++ string literal of `bytes`, in pieces of 64 bytes a line; every byte that is not a
// letter or digit as a three-digit octal escape, which no following digit can extend.
inline void putLiteral(std::ostream& out, std::string_view bytes) {
  if (bytes.empty()) out << "\"\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 64 == 0) out << (i ? "\"\n    \"" : "\"");
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') {
      out << static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out << escape;
    }
  }
  if (!bytes.empty()) out << '"';
}

// An image's pages and stamp offsets as `kPages` and `kStamps`.
inline void putPagesAndStamps(std::ostream& out, std::string_view pages, std::span<const std::size_t> stamps) {
  out << "constexpr std::string_view kPages{";
  putLiteral(out, pages);
  out << ", " << pages.size() << "};\n";
  out << "constexpr std::size_t kStamps[] = {";
  for (const std::size_t at : stamps) out << at << ", ";
  if (stamps.empty()) out << "0";  // an array needs an element; the span over it has none
  out << "};\n";
}

// The image tools' frame: one argument, the source to write. The time zone is one where a local
// time differs from every UTC stamp, so a file holding a local time is refused an image rather
// than made in the build machine's zone.
template <typename Generate>
int runImageTool(const char* tool, int argc, char** argv, Generate generate) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTPUT.cpp\n";
    return 2;
  }
  ::setenv("TZ", "XYZ+03:17", 1);
  ::tzset();
  const std::string text = generate();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    std::cerr << tool << ": cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
}  // namespace core::tools
