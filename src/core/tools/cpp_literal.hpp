// Writing bytes as C++ source, for the tools that generate the database images.
#pragma once

#include <cstdio>
#include <ostream>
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
}  // namespace core::tools
